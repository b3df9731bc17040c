#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace malvora {

/// Checks the files under `installation_directory` against `manifest`, line by line in order
/// (lines end at line feeds; a carriage return before one is dropped; a last line without one
/// still counts). Each line is a digest text, one space, and a path relative to the
/// installation directory; `sizes` holds each listed file's size, in the same order. A file
/// is read once through one 8 KiB buffer and its SHA-256, written as 64 lowercase
/// hexadecimal digits, must equal the digest text exactly. Reading stops one byte past the
/// file's size: a larger file (however large, or without end) fails there at once. Returns
/// the first failure (a file that cannot be opened or read, that is larger than its size, or
/// whose content does not match; a line without a size); later lines are not examined.
Status verify_against_manifest(const std::string& installation_directory, std::string_view manifest,
                               std::span<const std::uint64_t> sizes);

/// Checks the installation against the manifest built into the program.
Status verify_installation(const std::string& installation_directory);

/// Verification mode: checks the installation that holds the running program and returns the
/// process exit code, 0 when every file is intact and 2 otherwise (also when the program's
/// own path cannot be obtained). Shows nothing, writes nothing, starts no thread.
int run_verification();

}  // namespace malvora
