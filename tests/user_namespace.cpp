/*
 * Lets a test that needs root run for an ordinary user by starting the same test binary again
 * under unshare, filtered to the running test. The child's JSON report tells whether the test ran
 * at all, and its exit code tells how it went; from these the parent's test is passed, failed or
 * skipped.
 */
#include "tests/user_namespace.h"

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/e2e.h"

namespace malvora::test_support {
namespace {

// Records the running test as skipped, saying why.
void skip(const std::string& why) { GTEST_SKIP() << why; }

}  // namespace

bool may_give_files_to_other_users() {
    // This also ends the recursion: the child is mapped to root, so it returns here and runs the
    // test body instead of starting another child.
    if (::geteuid() == 0) return true;
    // Must be called from within a running test, since outside one gtest gives a null pointer
    // here.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    auto self = platform::own_executable_path();
    if (!self) {
        ADD_FAILURE() << "the test binary's path: " << self.error().text();
        return false;
    }
    // The child's report says whether it ran the test at all, and how that went.
    TempDir dir;
    const std::string report = dir.file("report.json");
    platform::ProcessSpec command;
    command.program = "/usr/bin/unshare";
    command.args = {"--map-root-user", "--map-users=auto", "--map-groups=auto", "--", *self,
                    "--gtest_filter=" + name, "--gtest_output=json:" + report};
    command.stderr_path = dir.file("unshare.txt");
    auto child = platform::start_process(command);
    if (!child) {
        skip("files of another user take root, or unshare (util-linux): " + child.error().text());
        return false;
    }
    const std::optional<std::uint32_t> code = exit_code_within(*child, 120000);
    if (!code) {
        ADD_FAILURE() << name << " did not end within 120 s in a user namespace";
        return false;
    }
    auto text = platform::read_file_at_most(report, 65536);
    const std::optional<Json> outcome = text ? parse_json(*text) : std::nullopt;
    // No readable report, or one that does not count exactly one test, means the child never ran
    // it. That is a skip, with what unshare wrote to stderr as the reason, not a failure.
    if (!outcome || !outcome->is_object() || outcome->value("tests", 0) != 1) {
        auto why = platform::read_file_at_most(dir.file("unshare.txt"), 4096);
        skip("files of another user take root, or a user namespace with subordinate ids (/etc/subuid and "
             "newuidmap, Debian's uidmap): " + (why ? *why : std::string("unshare failed")));
        return false;
    }
    // A test that skips itself in the child also exits with 0, so it counts as passed here. The
    // answer is false even on success, because the body has already run in the child.
    EXPECT_EQ(*code, 0u) << name << " failed as root of a user namespace (its output is above)";
    return false;
}

}  // namespace malvora::test_support
