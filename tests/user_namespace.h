#pragma once

// Tests that need files of a second user (made with chown, or by a child that becomes that
// user) need root. A user without it still runs them: as root of a user namespace of their
// own, which maps their subordinate ids (/etc/subuid, through newuidmap) as the other users.

namespace malvora::test_support {

/// True when this process may give files to other users, and the running test goes on.
/// Otherwise the running test is run again in a child, as root of a new user namespace, and
/// its outcome becomes this test's: a failure when the child's run failed, a skip (saying
/// why) where no such namespace can be made. The caller returns at once when this is false.
bool may_give_files_to_other_users();

}  // namespace malvora::test_support
