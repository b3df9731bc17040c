#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace malvora {

/// One key and its value, in the order they are written.
using FormPair = std::pair<std::string_view, std::string_view>;

/// The pairs written as key "=" value, joined by "&", nothing before or after. Keys and values
/// are percent-encoded: ASCII letters, digits, "-", ".", "_" and "~" unchanged, every other
/// byte "%" and two uppercase hexadecimal digits (a space is %20, never "+"). Used for URL
/// queries and form bodies alike.
std::string encode_pairs(const std::vector<FormPair>& pairs);

}  // namespace malvora
