#include "platform/command_line.h"

namespace malvora::platform {

namespace {

void append_argument(std::string& line, std::string_view arg) {
    const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
    if (quote) line.push_back('"');
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Backslashes before a quote are doubled, and one more escapes the quote itself.
            line.append(backslashes * 2 + 1, '\\');
        } else {
            line.append(backslashes, '\\');
        }
        backslashes = 0;
        line.push_back(c);
    }
    // A run of backslashes at the end is doubled only when a closing quote follows it.
    line.append(quote ? backslashes * 2 : backslashes, '\\');
    if (quote) line.push_back('"');
}

}  // namespace

std::string windows_command_line(std::string_view program, const std::vector<std::string>& args) {
    std::string line;
    line.push_back('"');
    line.append(program);
    line.push_back('"');
    for (const auto& arg : args) {
        line.push_back(' ');
        append_argument(line, arg);
    }
    return line;
}

}  // namespace malvora::platform
