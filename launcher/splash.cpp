#include "launcher/splash.h"

#include <chrono>

#include "base/clock.h"
#include "launcher/single_instance.h"
#include "platform/environment.h"
#include "platform/splash.h"

namespace malvora {

namespace {

constexpr std::chrono::seconds kSplashLimit{12};
constexpr unsigned kPollMs = 45;

}  // namespace

void show_splash(platform::Process& engine) {
    auto splash = platform::SplashWindow::show();
    if (!splash) return;
    const auto shown_at = Clock::now();
    // Checked before the first pass too.
    while (std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - shown_at) <
           kSplashLimit) {
        auto ended = engine.try_exit_code();
        // A failed question counts as "still running": the time limit still ends the loop.
        if (ended && ended->has_value()) break;
        if (find_engine_window(engine.id())) break;
        splash->pump_messages();
        platform::sleep_ms(kPollMs);
    }
}

}  // namespace malvora
