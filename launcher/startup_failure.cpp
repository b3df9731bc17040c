/*
 * Puts the error's own text between a fixed Spanish headline and reinstall advice, then shows it
 * in the platform's error box.
 */
#include "launcher/startup_failure.h"

#include "platform/ui.h"

namespace malvora {

std::string startup_failure_text(const Error& error) {
    return "No se pudo iniciar Malvora.\n" + error.text() + "\nVolvé a instalar la aplicación si faltan archivos.";
}

void show_startup_failure(const Error& error) { platform::show_error_box("Malvora", startup_failure_text(error)); }

}  // namespace malvora
