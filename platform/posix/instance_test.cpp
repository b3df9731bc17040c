// The single-instance name on POSIX: a lock file in the runtime directory, or in the profile
// directory when there is no usable runtime directory.
#include "platform/instance.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/e2e.h"
#include "tests/fake_curl.h"

namespace malvora::platform {
namespace {

using test_support::TempDir;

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
    int round = 0;
    for (const auto& c : cases) {
        // A name of its own per case: every claim is held until the test process ends.
        const std::string name = "Local\\MalvoraPosixTest" + std::to_string(round++);
        const std::string file = name.substr(name.find('\\') + 1);
        test_support::ScopedEnvironment env({{"XDG_RUNTIME_DIR", c.runtime_variable}});
        EXPECT_EQ(claim_instance_name(name, profile), InstanceClaim::only) << c.what;
        EXPECT_TRUE(file_exists(join_path(c.lock_directory, file))) << c.what;
        // Another claim of the same name, as a second launcher would make it.
        EXPECT_EQ(claim_instance_name(name, profile), InstanceClaim::another_runs) << c.what;
    }
}

}  // namespace
}  // namespace malvora::platform
