#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace malvora::bench {

/// A new folder in the temporary directory, named `prefix` and 16 random hexadecimal digits.
Result<std::string> fresh_directory(std::string_view prefix);

}  // namespace malvora::bench
