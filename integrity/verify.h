#pragma once

namespace malvora {

/// Verification mode: checks the installed files against the manifest and returns the
/// process exit code, 0 when every file is intact and 2 otherwise.
int run_verification();

}  // namespace malvora
