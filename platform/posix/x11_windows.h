#pragma once

// Reading the top-level windows of a display, as EWMH and ICCCM describe them: shared by the
// launcher's window lookup and the tests' window instruments.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/posix/x11.h"

namespace malvora::platform::x11 {

/// The client windows to look through, in the manager's order (mapping order); without an
/// EWMH manager (no _NET_CLIENT_LIST), those of `tree_windows`.
std::vector<Window> client_windows(const Connection& c);

/// Every child of the root and their children (a frame's client): also windows that no
/// manager handles (a splash that places itself).
std::vector<Window> tree_windows(const Connection& c);

/// The process the window names in _NET_WM_PID; nothing when it names none.
std::optional<std::uint32_t> window_pid(const Connection& c, Window w);

/// True when the window is iconic (WM_STATE) or hidden (_NET_WM_STATE_HIDDEN).
bool is_minimised(const Connection& c, Window w);

/// True when the window names an owner (WM_TRANSIENT_FOR).
bool is_owned(const Connection& c, Window w);

}  // namespace malvora::platform::x11
