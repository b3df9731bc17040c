// Says which font the system lays a dialog out with: the font "MS Shell Dlg" at 8 points
// (the setup program's pages and message boxes ask for it), regular and bold, one line each,
// fields separated by tabs:
//   regular<TAB>face=MS Shell Dlg<TAB>family=Tahoma<TAB>full_name=Wine Tahoma Regular<TAB>...
// A Windows program of the tests: tests/require_wine_fonts.sh asks Wine through it.
#include <cstdio>
#include <string>

#include "platform/dialog_testing.h"

int main() {
    const std::string face = "MS Shell Dlg";
    const int points = 8;
    for (const bool bold : {false, true}) {
        const auto font = malvora::platform::dialog_font(face, points, bold);
        if (!font) {
            std::fprintf(stderr, "dialog_font: no font for \"%s\": %s\n", face.c_str(), font.error().text().c_str());
            return 1;
        }
        std::printf("%s\tface=%s\tfamily=%s\tfull_name=%s\tweight=%d\tpixels_per_inch=%d\theight=%d"
                    "\tascent=%d\tdescent=%d\taverage_width=%d\tbase_units=%dx%d\n",
                    bold ? "bold" : "regular", font->face.c_str(), font->family.c_str(), font->full_name.c_str(),
                    font->weight, font->pixels_per_inch, font->height, font->ascent,
                    font->descent, font->average_width, font->base_width, font->base_height);
    }
    return 0;
}
