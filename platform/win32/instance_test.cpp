// The single-instance name on Windows: a mutex that exists means another launcher runs; one
// this process may not open leaves it to the profile's lock file.
#include "platform/win32/win32.h"

#include <gtest/gtest.h>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/instance.h"
#include "platform/random.h"
#include "base/text.h"
#include "tests/e2e.h"
#include "tests/instance_claim.h"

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

}  // namespace
}  // namespace malvora::platform
