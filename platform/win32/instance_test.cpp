// The single-instance name on Windows: a mutex that exists means another launcher runs; one
// this process may not open leaves it to the profile's lock file.
#include "platform/win32/win32.h"

#include <gtest/gtest.h>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/instance.h"
#include "platform/random.h"
#include "base/text.h"
#include "launcher/single_instance.h"
#include "launcher/startup_failure.h"
#include "tests/e2e.h"
#include "tests/instance_claim.h"
#include "tests/running_launcher.h"

namespace malvora::platform {
namespace {

std::string fresh_name() {
    unsigned char bytes[8];
    (void)fill_random(bytes, sizeof bytes);
    return "Local\\MalvoraInstanceTest" + to_hex(bytes, sizeof bytes);
}

std::string claim(const std::string& name, const std::string& profile) {
    return test_support::claim_text(claim_instance_name(name, profile));
}

std::string lock_file_of(const std::string& profile, const std::string& name) {
    return join_path(profile, name.substr(name.find('\\') + 1));
}

TEST(Win32Instance, FirstClaimIsTheOnlyOneAndASecondFindsItTaken) {
    test_support::TempDir profile;
    const std::string name = fresh_name();
    EXPECT_EQ(claim(name, profile.path()), "only");
    // The first claim's handle stays open, so the name exists for the rest of the process.
    EXPECT_EQ(claim(name, profile.path()), "another runs");
}

// A launcher that may not open the mutex finds out through the profile's lock whether the
// mutex's holder runs on this profile: every launcher holds that lock.
TEST(Win32Instance, TheOnlyClaimAlsoHoldsTheProfilesLock) {
    test_support::TempDir profile;
    const std::string name = fresh_name();
    ASSERT_EQ(claim(name, profile.path()), "only");
    auto lock = FileLock::try_lock(lock_file_of(profile.path(), name));
    ASSERT_TRUE(lock) << lock.error().message;
    EXPECT_FALSE(lock->has_value());
}

// As when the first launcher runs elevated, or is another user's: the mutex exists but grants
// this process nothing. The profile's lock decides.
TEST(Win32Instance, MutexThatCannotBeOpenedLeavesItToTheProfileLock) {
    struct Case {
        const char* what;
        bool profile_held;
        const char* expected;
    };
    const Case cases[] = {
        {"this profile's launcher, elevated", true, "another runs"},
        {"another user's launcher, another profile", false, "only"},
    };
    for (const auto& c : cases) {
        const std::string name = fresh_name();
        const std::wstring wide = win32::to_utf16(name);
        SECURITY_DESCRIPTOR descriptor;
        ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
        // A present but empty access list grants no access to anyone.
        ACL empty;
        ASSERT_TRUE(InitializeAcl(&empty, sizeof empty, ACL_REVISION));
        ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, &empty, FALSE));
        SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
        const HANDLE held = CreateMutexW(&attributes, FALSE, wide.c_str());
        ASSERT_NE(held, nullptr);
        const HANDLE again = CreateMutexW(nullptr, FALSE, wide.c_str());
        const DWORD error = GetLastError();
        if (again != nullptr) {
            CloseHandle(again);
            CloseHandle(held);
            GTEST_SKIP() << "this system does not enforce the mutex's access list (error " << error << ")";
        }
        ASSERT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));

        test_support::TempDir profile;
        std::optional<FileLock> other_launcher;
        if (c.profile_held) {
            auto lock = FileLock::try_lock(lock_file_of(profile.path(), name));
            ASSERT_TRUE(lock && lock->has_value()) << c.what;
            other_launcher = std::move(**lock);
        }
        EXPECT_EQ(claim(name, profile.path()), c.expected) << c.what;
        CloseHandle(held);
    }
}

// The real launcher against a profile whose lock another process holds: as a launcher of
// another session does (whose mutex lives in that session), or this test. Whatever the mutex
// said, the second launcher must not start an engine; where it cannot bring the first one's
// window forward, it says why.
TEST(Win32InstanceEndToEndGui, ProfileLockHeldElsewhereEndsTheLauncherWithABox) {
    test_support::TempDir dir;
    test_support::Installation installation(dir.path());
    const std::string local = dir.file("local");
    const std::string profile = test_support::profile_under(local);
    ASSERT_TRUE(create_directories(profile));
    test_support::LauncherSession session;
    auto held = FileLock::try_lock(join_path(profile, "MalvoraBrowser03"));
    ASSERT_TRUE(held && held->has_value());
    const auto second = test_support::run_with_engine_record(installation, dir, local);
    ASSERT_TRUE(second.run.finished);
    EXPECT_EQ(second.run.exit_code, 0u);
    EXPECT_FALSE(second.record) << "a second engine was started on the profile";
    EXPECT_EQ(second.run.box_text, std::optional<std::string>(kOpenInAnotherSession));
    EXPECT_EQ(second.run.box_caption, std::optional<std::string>("Malvora"));
}

// Another kind of object squatting the mutex's name (CreateMutexW fails with error 6): each
// launcher is then left to the profile's lock alone.
TEST(Win32InstanceEndToEndGui, ObjectSquattingTheMutexNameLeavesItToTheProfileLock) {
    test_support::TempDir dir;
    test_support::Installation installation(dir.path());
    const std::string local = dir.file("local");
    test_support::LauncherSession session;
    const HANDLE squatter = CreateEventW(nullptr, TRUE, FALSE, L"Local\\MalvoraBrowser03");
    ASSERT_NE(squatter, nullptr);
    ASSERT_EQ(CreateMutexW(nullptr, FALSE, L"Local\\MalvoraBrowser03"), nullptr);
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    auto first = test_support::start_running_launcher(installation, local, dir, "first");
    ASSERT_TRUE(first) << first.error().text();
    const auto second = test_support::run_with_engine_record(installation, dir, local);
    EXPECT_TRUE(second.run.finished);
    EXPECT_EQ(second.run.exit_code, 0u);
    EXPECT_FALSE(second.record) << "a second engine was started on the profile";
    // The first one's engine shows no window, and the squatter hides which session it is in.
    EXPECT_EQ(second.run.box_text, std::optional<std::string>(kOpenInAnotherSession));
    first->release_engine();
    EXPECT_TRUE(first->process.wait());
    CloseHandle(squatter);
}

// A lock file that cannot be opened at all is no reason to run without it: the start fails,
// with the system's error, naming the file.
TEST(Win32InstanceEndToEndGui, ProfileLockThatCannotBeTakenIsAStartUpFailure) {
    test_support::TempDir dir;
    test_support::Installation installation(dir.path());
    const std::string local = dir.file("local");
    const std::string lock = join_path(test_support::profile_under(local), "MalvoraBrowser03");
    ASSERT_TRUE(create_directories(lock));  // a folder in the lock file's place
    auto expected = FileLock::try_lock(lock);
    ASSERT_FALSE(expected);
    const auto run = test_support::run_with_engine_record(installation, dir, local);
    ASSERT_TRUE(run.run.finished);
    EXPECT_EQ(run.run.exit_code, 0u);
    EXPECT_FALSE(run.record) << "the launcher ran without the profile's lock";
    EXPECT_EQ(run.run.box_text, std::optional<std::string>(startup_failure_text(expected.error())));
    EXPECT_NE(expected.error().text().find(lock), std::string::npos) << expected.error().text();
}

}  // namespace
}  // namespace malvora::platform
