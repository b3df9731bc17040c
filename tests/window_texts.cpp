// Prints the texts of the controls of the topmost shown window whose title holds TITLE, one
// line of text a line (a control's text of several lines gives several), hidden controls left
// out; exit 1 when no such window is shown:
//   window_texts TITLE
// A Windows program of the tests: what a page says, read from its controls through the system.
#include <cstdio>
#include <string>

#include "platform/dialog_testing.h"
#include "platform/environment.h"

int main(int argc, char** argv) {
    // The title in UTF-8 ("Instalación de Malvora"), not in the ANSI code page of argv.
    const auto args = malvora::platform::process_arguments(argc, argv);
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: window_texts TITLE\n");
        return 2;
    }
    const auto window = malvora::platform::find_window_titled(args[1]);
    if (!window) {
        std::fprintf(stderr, "window_texts: no window titled \"%s\" is shown\n", args[1].c_str());
        return 1;
    }
    for (const auto& control : malvora::platform::control_texts(*window)) {
        if (!control.visible || control.text.empty()) continue;
        std::string line;
        for (const char c : control.text + "\n") {
            if (c == '\r') continue;
            if (c != '\n') {
                line += c;
                continue;
            }
            std::printf("%s\n", line.c_str());
            line.clear();
        }
    }
    return 0;
}
