// --verify of the real launcher in a complete installation copied from the build's staged tree.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/whole_file.h"
#include "tests/e2e.h"
#include "tests/trap_files.h"

namespace malvora {
namespace {

using test_support::Installation;
using test_support::TempDir;

// Joins the parts one at a time onto the installation directory, so callers never write a
// separator. With no parts the result is the directory itself.
std::string in_tree(const Installation& installation, std::initializer_list<const char*> parts) {
    std::string path = installation.directory;
    for (const char* part : parts) path = platform::join_path(path, part);
    return path;
}

void change_one_byte(const std::string& path) {
    auto content = platform::read_file(path);
    ASSERT_TRUE(content) << path;
    ASSERT_FALSE(content->empty()) << path;
    (*content)[content->size() / 2] ^= 0x01;
    ASSERT_TRUE(platform::write_file(path, *content));
}

#ifndef _WIN32
// Whether this machine lets the tests make a mount namespace whose /proc is an empty folder.
bool can_hide_proc() {
    platform::ProcessSpec probe;
    probe.program = "/usr/bin/unshare";
    probe.args = {"-m", "/bin/sh", "-c", "mount -t tmpfs none /proc"};
    probe.stderr_path = "/dev/null";
    auto started = platform::start_process(probe);
    auto probed = started ? started->wait() : Result<std::uint32_t>(started.error());
    return probed && *probed == 0;
}
#endif

TEST(VerifyEndToEnd, ExitCodeSaysWhetherTheInstallationIsIntact) {
    struct Case {
        const char* what;
        std::function<void(const Installation&)> change;
        std::uint32_t exit_code;
    };
    const Case cases[] = {
        {"intact", [](const Installation&) {}, 0},
        {"a locale deleted",
         [](const Installation& i) { ASSERT_TRUE(platform::remove_file(in_tree(i, {"chromium", "locales", "af.pak"}))); },
         2},
        {"one byte of canal.txt",
         [](const Installation& i) { change_one_byte(in_tree(i, {"canal.txt"})); }, 2},
        {"one byte of the last file",
         [](const Installation& i) { change_one_byte(in_tree(i, {"chromium", "vulkan-1.dll"})); }, 2},
        {"one byte of the engine program",
         [](const Installation& i) {
             change_one_byte(in_tree(i, {"chromium", platform::executable_file_name("MalvoraWeb").c_str()}));
         },
         2},
        {"a directory in place of a file",
         [](const Installation& i) {
             const std::string path = in_tree(i, {"chromium", "resources.pak"});
             ASSERT_TRUE(platform::remove_file(path));
             ASSERT_TRUE(platform::create_directories(path));
         },
         2},
        {"an extra file",
         [](const Installation& i) { ASSERT_TRUE(platform::write_file(in_tree(i, {"chromium", "extra.dll"}), "x")); },
         0},
        {"google-oauth.json present and edited",
         [](const Installation& i) { ASSERT_TRUE(platform::write_file(in_tree(i, {"google-oauth.json"}), "{}")); },
         0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const Installation installation = test_support::complete_installation(dir.path());
        c.change(installation);
        const std::string local = dir.file("local");
        const auto run = test_support::run_launcher(installation, {"--verify"}, {{"LOCALAPPDATA", local}});
        ASSERT_TRUE(run.finished) << c.what;
        EXPECT_EQ(run.exit_code, c.exit_code) << c.what;
        EXPECT_FALSE(run.box_text) << c.what;
        // Verification makes no profile directory.
        EXPECT_FALSE(platform::file_exists(platform::join_path(local, "MalvoraBrowser"))) << c.what;
    }
}

// A further argument neither turns verification off nor makes it fail: an intact installation
// still gives 0.
TEST(VerifyEndToEnd, ArgumentsAfterVerifyAreIgnored) {
    TempDir dir;
    const Installation installation = test_support::complete_installation(dir.path());
    const auto run = test_support::run_launcher(installation, {"--verify", "extra"}, {{"LOCALAPPDATA", dir.file("l")}});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0u);
}

// A pipe, a device, or a file that is larger than the installed one, up to one without end:
// the check fails at once, having read no more than one byte past the installed size.
TEST(VerifyEndToEnd, AFileThatCannotBeReadWholeFailsTheCheckAtOnce) {
    std::vector<test_support::TrapFile> kinds = test_support::trap_files_here();
    for (const test_support::TrapFile kind : test_support::endless_regular_files_here()) kinds.push_back(kind);
    for (const test_support::TrapFile kind : kinds) {
        SCOPED_TRACE(test_support::trap_file_name(kind));
        TempDir dir;
        const Installation installation = test_support::complete_installation(dir.path());
        const std::string canal = in_tree(installation, {"canal.txt"});
        auto installed = platform::read_file(canal);
        ASSERT_TRUE(installed);
        ASSERT_TRUE(platform::remove_file(canal));
        ASSERT_TRUE(test_support::make_trap_file(canal, kind, installed->size(), *installed));
        test_support::LauncherSession session;
        auto launcher = test_support::start_launcher(installation, {"--verify"}, {{"LOCALAPPDATA", dir.file("l")}},
                                                     dir.path());
        ASSERT_TRUE(launcher);
        // Bounded: a check that waits on the pipe, or reads to the end of a file without one,
        // never ends.
        const std::optional<std::uint32_t> code = test_support::exit_code_within(*launcher, 20000);
        ASSERT_TRUE(code) << "the check did not end";
        EXPECT_EQ(*code, 2u);
    }
}

#ifndef _WIN32
// In a mount namespace whose /proc is an empty folder, the launcher still sees --verify (its
// arguments come from main, not from /proc/self/cmdline) and still finds its installation:
// from the path it was started by, whether absolute, relative to the working folder or a link
// in another folder. An intact installation passes, a damaged one fails.
TEST(VerifyEndToEnd, VerificationRunsWithoutProc) {
    if (test_support::kSanitizedBuild) GTEST_SKIP() << "the sanitizer's runtime needs /proc";
    if (!can_hide_proc()) GTEST_SKIP() << "no mount namespace here (needs root)";

    struct Case {
        const char* what;
        const char* folder;   // the working folder: "install", its parent "." or "elsewhere"
        const char* started;  // the path the launcher is started by, from there
        bool damaged;
        std::uint32_t exit_code;
    };
    const Case cases[] = {
        {"absolute path", ".", "", false, 0},
        {"absolute path, damaged", ".", "", true, 2},
        {"relative to the working folder", "install", "./Malvora", false, 0},
        {"relative through a subfolder", ".", "install/Malvora", false, 0},
        {"relative, damaged", "install", "./Malvora", true, 2},
        {"a link in another folder", "elsewhere", "./malvora", false, 0},
        {"a link in another folder, damaged", "elsewhere", "./malvora", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Installation installation = test_support::complete_installation(dir.path());
        if (c.damaged) {
            ASSERT_TRUE(platform::remove_file(in_tree(installation, {"chromium", "locales", "af.pak"})));
        }
        const std::string elsewhere = dir.file("elsewhere");
        ASSERT_TRUE(platform::create_directories(elsewhere));
        std::error_code error;
        std::filesystem::create_symlink(installation.launcher, platform::join_path(elsewhere, "malvora"), error);
        ASSERT_FALSE(error) << error.message();
        const std::string started_by = *c.started ? std::string(c.started) : installation.launcher;
        const std::string folder = platform::join_path(dir.path(), c.folder);

        Installation hidden = installation;
        hidden.launcher = "/usr/bin/unshare";
        const auto run = test_support::run_launcher(
            hidden, {"-m", "/bin/sh", "-c", "mount -t tmpfs none /proc && cd \"$1\" && exec \"$2\" --verify", "sh",
                     folder, started_by},
            {{"LOCALAPPDATA", dir.file("l")}});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_FALSE(run.box_text);
        EXPECT_FALSE(platform::file_exists(platform::join_path(dir.file("l"), "MalvoraBrowser")));
    }

    // A normal start finds its installation the same way, and starts the engine instead of
    // asking for a reinstallation.
    TempDir dir;
    const Installation installation(dir.path());  // with the fake engine
    Installation hidden = installation;
    hidden.launcher = "/usr/bin/unshare";
    const auto run = test_support::run_launcher(
        hidden, {"-m", "/bin/sh", "-c", "mount -t tmpfs none /proc && cd \"$1\" && exec ./Malvora", "sh",
                 installation.directory},
        {{"LOCALAPPDATA", dir.file("l")}, {"MALVORA_FAKE_RECORD", dir.file("record.json")}});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_FALSE(run.box_text) << *run.box_text;
    EXPECT_TRUE(platform::file_exists(dir.file("record.json"))) << "the engine did not start";
}

// Run only as the child of the test below: starts the launcher named by
// MALVORA_TEST_START_DELETED with --verify from its open file, after removing its name.
TEST(VerifyFromADeletedFile, DISABLED_Child) {
    const auto launcher = platform::get_environment_variable("MALVORA_TEST_START_DELETED");
    ASSERT_TRUE(launcher);
    const int fd = ::open(launcher->c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << *launcher;
    ASSERT_EQ(::unlink(launcher->c_str()), 0);
    char* const argv[] = {const_cast<char*>(launcher->c_str()), const_cast<char*>("--verify"), nullptr};
    ::fexecve(fd, argv, environ);
    FAIL() << "fexecve: " << std::strerror(errno);
}

// Started from a file whose name is gone, with no /proc to ask, the launcher cannot tell which
// installation it belongs to: an intact installation beside where it was is no pass.
TEST(VerifyEndToEnd, ALauncherThatCannotFindItselfFailsTheCheck) {
    if (test_support::kSanitizedBuild) GTEST_SKIP() << "the sanitizer's runtime needs /proc";
    if (!can_hide_proc()) GTEST_SKIP() << "no mount namespace here (needs root)";

    TempDir dir;
    const Installation installation = test_support::complete_installation(dir.path());
    Installation hidden = installation;
    hidden.launcher = "/usr/bin/unshare";
    const std::string report = dir.file("report.json");
    const auto run = test_support::run_launcher(
        hidden,
        {"-m", "/bin/sh", "-c", "mount -t tmpfs none /proc && exec \"$1\" --gtest_also_run_disabled_tests "
         "--gtest_filter=VerifyFromADeletedFile.DISABLED_Child --gtest_output=json:\"$2\"", "sh",
         platform::own_executable_path().value(), report},
        {{"LOCALAPPDATA", dir.file("l")}, {"MALVORA_TEST_START_DELETED", installation.launcher}});
    ASSERT_TRUE(run.finished);
    EXPECT_FALSE(platform::file_exists(report)) << "the child did not start the launcher";
    EXPECT_FALSE(platform::file_exists(installation.launcher)) << "the launcher's name was not removed";
    EXPECT_EQ(run.exit_code, 2u);
    EXPECT_FALSE(run.box_text) << *run.box_text;
}
#endif

}  // namespace
}  // namespace malvora
