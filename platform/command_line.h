#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace malvora::platform {

/// The Windows command line for `program` and `args`: the program always in double quotes,
/// each argument after one space; an argument that is empty or holds a space or tab is
/// quoted, with the backslashes before the closing quote doubled; an embedded double quote
/// becomes backslash-quote with the backslashes before it doubled. CommandLineToArgvW gives
/// back every argument intact.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& args);

}  // namespace malvora::platform
