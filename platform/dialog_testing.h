#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/window.h"

// Instruments of the Windows tests that judge a dialog as the system lays it out: the font a
// dialog's face name comes out as, and the texts of a window's controls, read from the controls
// themselves rather than from their pixels. Windows only, in a library of their own
// (malvora_dialog_testing), which the launcher never links.
namespace malvora::platform {

/// The font the system realises for a dialog font request, with what sizes a dialog by it.
struct RealisedFont {
    std::string face;       ///< the face name the device context reports (a substitute keeps its own name)
    std::string family;     ///< the family of the font file behind it ("Tahoma")
    /// That font's full name ("Wine Tahoma Bold"). A bold request that the system meets by
    /// emboldening the regular face keeps the regular face's name.
    std::string full_name;
    int weight = 0;  ///< the weight the font draws with (700 bold)
    int pixels_per_inch = 0;
    int height = 0, ascent = 0, descent = 0, average_width = 0;
    /// The dialog base units: the average width of the 52 Latin letters and the font's height;
    /// a dialog unit is a quarter of the first and an eighth of the second.
    int base_width = 0, base_height = 0;
};

/// The font a dialog template naming `face` at `points` points (bold when asked) is laid out
/// with on the screen.
Result<RealisedFont> dialog_font(const std::string& face, int points, bool bold);

/// One control of a window, in the order the system lists them (depth first).
struct ControlText {
    std::string class_name;
    std::string text;
    bool visible = false;
};

/// The topmost visible top-level window whose title holds `title_part`; none if there is none.
std::optional<WindowRef> find_window_titled(const std::string& title_part);

/// Every child window of `window`, at any depth, with its text (WM_GETTEXT).
std::vector<ControlText> control_texts(WindowRef window);

}  // namespace malvora::platform
