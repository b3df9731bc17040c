#pragma once

#include <string>

#include "base/result.h"

// A whole file read however large it is, for the tests, the fakes, the maker's tools and the
// benchmarks. The launcher reads every file with a bound (files.h's `read_file_at_most`,
// `read_file_into`), so this lives in a library of its own (malvora_whole_file), which it
// never links.
namespace malvora::platform {

/// Reads the whole file, which must be a regular file (see files.h's `FileReader::open`).
Result<std::string> read_file(const std::string& path);

}  // namespace malvora::platform
