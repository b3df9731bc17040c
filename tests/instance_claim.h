#pragma once

// The single-instance claim as text, so that a test's failure shows the error it carried.

#include <string>

#include "platform/instance.h"

namespace malvora::test_support {

inline std::string claim_text(const Result<platform::InstanceClaim>& claimed) {
    if (!claimed) return "error: " + claimed.error().text();
    switch (*claimed) {
        case platform::InstanceClaim::only: return "only";
        case platform::InstanceClaim::another_runs: return "another runs";
        case platform::InstanceClaim::another_session_runs: return "another session runs";
    }
    return "?";
}

}  // namespace malvora::test_support
