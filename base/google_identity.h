#pragma once

#include <string>

namespace malvora {

/// A Google account's address and subject identifier, as Google verified them: what a Google
/// sign-in ends with, and what a register with provider "google" records.
struct GoogleIdentity {
    std::string email;
    std::string sub;
};

}  // namespace malvora
