/*
 * Turns a start-up error into Spanish text and shows it in a box.
 */
#include "launcher/startup_failure.h"

#include "platform/ui.h"

namespace malvora {

std::string startup_failure_text(const Error& error) {
    // The error's own remedy wins; the fallback keeps the last line from being empty.
    const std::string advice =
        error.remedy.empty() ? std::string("Volvé a instalar la aplicación si faltan archivos.") : error.remedy;
    return "No se pudo iniciar Malvora.\n" + error.text() + "\n" + advice;
}

void show_startup_failure(const Error& error) { platform::show_error_box("Malvora", startup_failure_text(error)); }

}  // namespace malvora
