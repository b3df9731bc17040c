#pragma once

#include <string>

// What the fuzz targets share.
namespace malvora::fuzz {

/// A directory of this process for the files a target writes, made on first use: under
/// /dev/shm when it exists (writes and their flushes cost next to nothing there), else in the
/// system's temporary directory. Removed when the process exits normally.
const std::string& scratch_directory();

/// Removes everything inside the scratch directory, so every input starts from the same files.
void clear_scratch_directory();

/// Ends the run as a crash: a fuzz target's invariant did not hold.
[[noreturn]] void invariant_failed(const char* what);

}  // namespace malvora::fuzz
