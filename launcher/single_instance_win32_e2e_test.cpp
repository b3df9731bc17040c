// The single-instance claim of the real launcher on Windows, against a profile lock held or
// refused elsewhere and an object squatting the mutex's name.
#include "platform/win32/win32.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "launcher/single_instance.h"
#include "launcher/startup_failure.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "tests/e2e.h"
#include "tests/running_launcher.h"

namespace malvora {
namespace {

// The real launcher against a profile whose lock another process holds: as a launcher of
// another session does (whose mutex lives in that session), or this test. Whatever the mutex
// said, the second launcher must not start an engine; where it cannot bring the first one's
// window forward, it says why.
TEST(Win32InstanceEndToEndGui, ProfileLockHeldElsewhereEndsTheLauncherWithABox) {
    test_support::TempDir dir;
    test_support::Installation installation(dir.path());
    const std::string local = dir.file("local");
    const std::string profile = test_support::profile_under(local);
    ASSERT_TRUE(platform::create_directories(profile));
    test_support::LauncherSession session;
    auto held = platform::FileLock::try_lock(platform::join_path(profile, "MalvoraBrowser03"));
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
    const std::string lock = platform::join_path(test_support::profile_under(local), "MalvoraBrowser03");
    ASSERT_TRUE(platform::create_directories(lock));  // a folder in the lock file's place
    auto expected = platform::FileLock::try_lock(lock);
    ASSERT_FALSE(expected);
    const auto run = test_support::run_with_engine_record(installation, dir, local);
    ASSERT_TRUE(run.run.finished);
    EXPECT_EQ(run.run.exit_code, 0u);
    EXPECT_FALSE(run.record) << "the launcher ran without the profile's lock";
    EXPECT_EQ(run.run.box_text, std::optional<std::string>(startup_failure_text(expected.error())));
    EXPECT_NE(expected.error().text().find(lock), std::string::npos) << expected.error().text();
}

}  // namespace
}  // namespace malvora
