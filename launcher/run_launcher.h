#pragma once

namespace malvora {

/// The launcher's main routine, given `main`'s arguments: a first argument of exactly
/// "--verify" selects verification mode (exit code 0 or 2); anything else is the normal start,
/// which always ends with exit code 0, failures having been shown in the start-up failure box.
int run_launcher(int argc, char** argv);

}  // namespace malvora
