#pragma once

#include <string>

#include "base/error.h"

namespace malvora {

/// The three lines of the start-up failure box, joined by line feeds.
std::string startup_failure_text(const Error& error);

/// Shows the start-up failure box (caption "Malvora") and returns when it is closed.
void show_startup_failure(const Error& error);

}  // namespace malvora
