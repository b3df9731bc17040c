// The system's random source refusing to give bytes, as it does under a seccomp filter that
// answers getrandom with ENOSYS (a sandbox that does not know the call) or EPERM (one that
// forbids it). The filter is installed in a child, this test binary started again, which
// then either fills a buffer itself or starts the launcher, which inherits the filter.
#include "platform/random.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string>

#include "base/json.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/whole_file.h"
#include "tests/e2e.h"

namespace malvora::platform {
namespace {

using test_support::Installation;
using test_support::TempDir;

constexpr const char* kRefusedWith = "MALVORA_TEST_GETRANDOM_REFUSED_WITH";  // an errno value
constexpr const char* kThenStart = "MALVORA_TEST_THEN_START";               // a program to exec
constexpr const char* kChild = "RandomSourceRefused.DISABLED_Child";

const struct {
    const char* name;
    int error;
} kRefusals[] = {{"ENOSYS", ENOSYS}, {"EPERM", EPERM}};

#if defined(__x86_64__)
// Makes getrandom fail with `error`, without calling it, in this process and in every program
// it starts from now on.
bool refuse_getrandom(int error) {
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_getrandom, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}
#endif

// Run only as the child of the tests below.
TEST(RandomSourceRefused, DISABLED_Child) {
#if defined(__x86_64__)
    const auto error = get_environment_variable(kRefusedWith);
    ASSERT_TRUE(error);
    const int refused_with = std::atoi(error->c_str());
    ASSERT_TRUE(refuse_getrandom(refused_with)) << "no seccomp filter here";
    unsigned char probe[16];
    errno = 0;
    ASSERT_EQ(::syscall(SYS_getrandom, probe, sizeof probe, 0), -1);
    ASSERT_EQ(errno, refused_with);

    if (const auto program = get_environment_variable(kThenStart)) {
        char* const argv[] = {const_cast<char*>(program->c_str()), nullptr};
        ::execv(program->c_str(), argv);
        FAIL() << "cannot start " << *program;
    }
    unsigned char bytes[16];
    EXPECT_FALSE(fill_random(bytes, sizeof bytes));
#endif
}

// This test binary's child test with `set` in its environment, started by `start`; whether the
// child test ran at all comes from its report.
struct ChildRun {
    bool ran = false;
    std::uint32_t exit_code = 0;
};

std::vector<std::string> child_arguments(const std::string& report) {
    return {"--gtest_also_run_disabled_tests", std::string("--gtest_filter=") + kChild, "--gtest_output=json:" + report};
}

bool report_ran_one_test(const std::string& report) {
    auto text = read_file_at_most(report, 65536);
    const std::optional<Json> outcome = text ? parse_json(*text) : std::nullopt;
    return outcome && outcome->is_object() && outcome->value("tests", 0) == 1;
}

bool seccomp_here() {
#if defined(__x86_64__)
    return true;
#else
    return false;
#endif
}

TEST(RandomSource, AFillFromASourceThatRefusesFails) {
    if (!seccomp_here()) GTEST_SKIP() << "the filter is written for x86-64";
    for (const auto& refusal : kRefusals) {
        SCOPED_TRACE(refusal.name);
        TempDir dir;
        ProcessSpec command;
        command.program = own_executable_path().value();
        command.args = child_arguments(dir.file("report.json"));
        command.environment = test_support::environment_with({{kRefusedWith, std::to_string(refusal.error)}});
        command.stdout_path = dir.file("stdout.txt");
        auto child = start_process(command);
        ASSERT_TRUE(child) << child.error().text();
        const auto code = test_support::exit_code_within(*child, 60000);
        ASSERT_TRUE(code) << "the child did not end";
        const auto read = read_file(dir.file("stdout.txt"));
        const std::string output = read ? *read : "";
        ASSERT_TRUE(report_ran_one_test(dir.file("report.json"))) << output;
        EXPECT_EQ(*code, 0u) << output;
    }
}

// The launcher cannot make its home token and says so in its start-up failure box; the engine
// never starts. The profile's lock file is there already: making one takes random bytes too
// (for its temporary name), and a fresh profile fails at that step, with a box of its own.
TEST(RandomSource, TheLauncherShowsItsStartUpFailureWhenTheSourceRefuses) {
    if (!seccomp_here()) GTEST_SKIP() << "the filter is written for x86-64";
    for (const auto& refusal : kRefusals) {
        SCOPED_TRACE(refusal.name);
        TempDir dir;
        const Installation installation(dir.path());
        const std::string profile = test_support::profile_under(dir.file("local"));
        ASSERT_TRUE(create_directories(profile));
        const std::string lock = join_path(profile, "MalvoraBrowser03");
        ASSERT_TRUE(write_file(lock, ""));
        ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
        Installation through_child = installation;
        through_child.launcher = own_executable_path().value();
        const std::string report = dir.file("report.json");
        const auto started = test_support::run_with_engine_record(
            through_child, dir, dir.file("local"), child_arguments(report),
            {{kRefusedWith, std::to_string(refusal.error)}, {kThenStart, installation.launcher}});
        ASSERT_TRUE(started.run.finished);
        EXPECT_FALSE(platform::file_exists(report)) << "the child test ran on instead of starting the launcher";
        EXPECT_EQ(started.run.exit_code, 0u);
        EXPECT_EQ(started.run.box_text,
                  std::optional<std::string>("No se pudo iniciar Malvora.\nunexpected situation\n"
                                             "Volvé a instalar la aplicación si faltan archivos."));
        EXPECT_FALSE(started.record) << "the engine was started";
    }
}

}  // namespace
}  // namespace malvora::platform
