// The single-instance name on Windows: a mutex that exists, also one this process may not
// open, means another launcher runs.
#include "platform/win32/win32.h"

#include <gtest/gtest.h>

#include "platform/instance.h"
#include "platform/random.h"
#include "base/text.h"

namespace malvora::platform {
namespace {

std::string fresh_name() {
    unsigned char bytes[8];
    fill_random(bytes, sizeof bytes);
    return "Local\\MalvoraInstanceTest" + to_hex(bytes, sizeof bytes);
}

TEST(Win32Instance, FirstClaimIsTheOnlyOneAndASecondFindsItTaken) {
    const std::string name = fresh_name();
    EXPECT_EQ(claim_instance_name(name, ""), InstanceClaim::only);
    // The first claim's handle stays open, so the name exists for the rest of the process.
    EXPECT_EQ(claim_instance_name(name, ""), InstanceClaim::another_runs);
}

// As when the first launcher runs elevated: the mutex exists but grants this process nothing.
TEST(Win32Instance, MutexThatCannotBeOpenedMeansAnotherRuns) {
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
    EXPECT_EQ(claim_instance_name(name, ""), InstanceClaim::another_runs);
    CloseHandle(held);
}

}  // namespace
}  // namespace malvora::platform
