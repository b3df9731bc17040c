#pragma once

#include <optional>

#include "base/google_identity.h"

namespace malvora {

/// What the account registry needs of the run's Google sign-in. The registry does not hold
/// the sign-in; whoever does passes a link to it with each account action.
class GoogleLink {
public:
    /// A copy of the identity the current sign-in verified, while it may still be used;
    /// nothing otherwise. Leaves the sign-in as it is.
    virtual std::optional<GoogleIdentity> take_verified_identity() = 0;

    /// Ends the current sign-in, if any: its identity can no longer be taken.
    virtual void drop_flow() = 0;

protected:
    // Links are passed by reference and never deleted through this type.
    ~GoogleLink() = default;
};

}  // namespace malvora
