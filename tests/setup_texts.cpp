// Prints the texts of every window whose title holds the argument and of its controls, one a
// line (a line break inside a text becomes "\n"): what the setup program's tests read of its
// pages and boxes, as the system holds them.
//   setup_texts.exe TITLE_PART
#include <cstdio>
#include <string>

#include "platform/window_testing.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    for (std::string text : malvora::platform::titled_window_texts(argv[1])) {
        std::string line;
        for (char c : text) {
            if (c == '\r') continue;
            if (c == '\n') line += "\\n";
            else line += c;
        }
        std::printf("%s\n", line.c_str());
    }
    return 0;
}
