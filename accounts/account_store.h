#pragma once

#include <utility>

#include "accounts/session.h"
#include "profile/profile.h"

namespace malvora {

/// The accounts of one profile as one run holds them: the profile whose files they are, and
/// the run's session (who is signed in, with what key, and the attempt window). Every
/// account operation takes the store, so that the two never travel apart.
struct AccountStore {
    explicit AccountStore(Profile where) : profile(std::move(where)) {}

    Profile profile;
    AccountSession session;
};

}  // namespace malvora
