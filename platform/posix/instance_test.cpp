// The single-instance name on POSIX: a lock file in the profile directory, and one in the
// runtime directory when there is a usable one.
#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/e2e.h"
#include "tests/fake_curl.h"

namespace malvora::platform {
namespace {

using test_support::TempDir;

// A name of its own per claim: every claim is held until the test process ends.
std::string fresh_name() {
    static int round = 0;
    return "Local\\MalvoraPosixLockTest" + std::to_string(round++);
}

std::string file_of(const std::string& name) { return name.substr(name.find('\\') + 1); }

unsigned mode_of(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 07777) : 0u;
}

TEST(PosixInstance, LockSitsInTheRuntimeDirectoryOrElseTheProfile) {
    TempDir dir;
    const std::string runtime = dir.file("runtime"), profile = dir.file("profile");
    ASSERT_TRUE(create_directories(runtime));
    ASSERT_TRUE(create_directories(profile));
    struct Case {
        const char* what;
        std::optional<std::string> runtime_variable;
        std::string lock_directory;
    };
    const Case cases[] = {
        {"runtime directory set", runtime, runtime},
        {"unset", std::nullopt, profile},
        {"empty", std::string(), profile},
        {"relative", std::string("relative/dir"), profile},
        {"named but missing", dir.file("gone"), profile},
    };
    for (const auto& c : cases) {
        const std::string name = fresh_name();
        const std::string file = file_of(name);
        test_support::ScopedEnvironment env({{"XDG_RUNTIME_DIR", c.runtime_variable}});
        EXPECT_EQ(claim_instance_name(name, profile), InstanceClaim::only) << c.what;
        EXPECT_TRUE(file_exists(join_path(c.lock_directory, file))) << c.what;
        // Another claim of the same name, as a second launcher would make it.
        EXPECT_EQ(claim_instance_name(name, profile), InstanceClaim::another_runs) << c.what;
    }
}

// Two launchers on one profile must meet even when they see different runtime directories
// (or one of them none): each always locks the profile's own file as well.
TEST(PosixInstance, ASecondClaimOnTheProfileFindsItTakenWhateverItsRuntimeDirectory) {
    TempDir dir;
    const std::string first_runtime = dir.file("runtime-1"), second_runtime = dir.file("runtime-2");
    ASSERT_TRUE(create_directories(first_runtime));
    ASSERT_TRUE(create_directories(second_runtime));
    struct Case {
        const char* what;
        std::optional<std::string> first, second;
    };
    const Case cases[] = {
        {"different runtime directories", first_runtime, second_runtime},
        {"the second without one", first_runtime, std::nullopt},
        {"the first without one", std::nullopt, second_runtime},
        {"the second's is relative", first_runtime, std::string("relative/dir")},
        {"the second's is missing", first_runtime, dir.file("gone")},
    };
    int round = 0;
    for (const auto& c : cases) {
        const std::string name = fresh_name();
        const std::string profile = dir.file("profile-" + std::to_string(round++));
        ASSERT_TRUE(create_directories(profile));
        {
            test_support::ScopedEnvironment env({{"XDG_RUNTIME_DIR", c.first}});
            EXPECT_EQ(claim_instance_name(name, profile), InstanceClaim::only) << c.what;
        }
        test_support::ScopedEnvironment env({{"XDG_RUNTIME_DIR", c.second}});
        EXPECT_EQ(claim_instance_name(name, profile), InstanceClaim::another_runs) << c.what;
    }
}

// The runtime directory's lock stays: one launcher per session, also on another profile.
TEST(PosixInstance, ASecondClaimInTheSessionFindsItTakenOnAnotherProfile) {
    TempDir dir;
    const std::string runtime = dir.file("runtime");
    ASSERT_TRUE(create_directories(runtime));
    ASSERT_TRUE(create_directories(dir.file("profile-1")));
    ASSERT_TRUE(create_directories(dir.file("profile-2")));
    const std::string name = fresh_name();
    test_support::ScopedEnvironment env({{"XDG_RUNTIME_DIR", runtime}});
    EXPECT_EQ(claim_instance_name(name, dir.file("profile-1")), InstanceClaim::only);
    EXPECT_EQ(claim_instance_name(name, dir.file("profile-2")), InstanceClaim::another_runs);
}

TEST(PosixInstance, LockFilesAreTheUsersAlone) {
    TempDir dir;
    const std::string runtime = dir.file("runtime"), profile = dir.file("profile");
    ASSERT_TRUE(create_directories(runtime));
    ASSERT_TRUE(create_directories(profile));
    const std::string name = fresh_name();
    // One left readable by everyone, as an older launcher may have made it.
    ASSERT_TRUE(write_file(join_path(runtime, file_of(name)), ""));
    ASSERT_EQ(::chmod(join_path(runtime, file_of(name)).c_str(), 0666), 0);
    const mode_t old_mask = ::umask(0);
    test_support::ScopedEnvironment env({{"XDG_RUNTIME_DIR", runtime}});
    const InstanceClaim claim = claim_instance_name(name, profile);
    ::umask(old_mask);
    EXPECT_EQ(claim, InstanceClaim::only);
    EXPECT_EQ(mode_of(join_path(profile, file_of(name))), 0600u);
    EXPECT_EQ(mode_of(join_path(runtime, file_of(name))), 0600u);
}

// In a runtime directory another user can write to, that user's file in the lock's place,
// held by them, must not silence the launcher: the profile's lock decides alone.
TEST(PosixInstance, ALockFileAnotherUserOwnsIsNeverUsed) {
    TempDir dir;
    const std::string runtime = dir.file("runtime"), profile = dir.file("profile");
    ASSERT_TRUE(create_directories(runtime));
    ASSERT_TRUE(create_directories(profile));
    const std::string name = fresh_name();
    const std::string planted = join_path(runtime, file_of(name));
    const int fd = ::open(planted.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
    if (::fchown(fd, other, other) != 0) {
        ::close(fd);
        GTEST_SKIP() << "giving a file to another user takes root";
    }
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    // The other user's launcher holds it.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    test_support::ScopedEnvironment env({{"XDG_RUNTIME_DIR", runtime}});
    EXPECT_EQ(claim_instance_name(name, profile), InstanceClaim::only);
    EXPECT_TRUE(file_exists(join_path(profile, file_of(name))));
    // The profile's lock alone keeps a second launcher on this profile out.
    EXPECT_EQ(claim_instance_name(name, profile), InstanceClaim::another_runs);
    ::close(fd);
}

}  // namespace
}  // namespace malvora::platform
