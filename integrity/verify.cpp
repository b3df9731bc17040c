#include "integrity/verify.h"

namespace malvora {

// The manifest is not carried yet, so no installation can be confirmed intact.
int run_verification() { return 2; }

}  // namespace malvora
