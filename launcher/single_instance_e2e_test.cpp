// One launcher per session, window activation and the splash, with the real launcher and the
// fake engine in temporary installations.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#ifndef _WIN32
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "base/text.h"
#include "launcher/startup_failure.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "platform/whole_file.h"
#include "platform/window_testing.h"
#include "tests/e2e.h"
#ifndef _WIN32
#include "tests/user_namespace.h"
#endif

namespace malvora {
namespace {

using test_support::Installation;
using test_support::TempDir;
using Clock = std::chrono::steady_clock;

bool wait_until(const std::function<bool()>& done, unsigned timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < deadline) {
        if (done()) return true;
        platform::sleep_ms(20);
    }
    return done();
}

// A first launcher whose fake engine stays until told to go, sharing one profile and one
// runtime directory with the launchers the test starts after it.
class FirstLauncher {
public:
    FirstLauncher(const TempDir& dir, std::map<std::string, std::string> engine_env = {})
        : installation(dir.path()), dir_(dir) {
        env = {{"LOCALAPPDATA", dir.file("local")}, {"XDG_RUNTIME_DIR", dir.file("runtime")}};
        (void)platform::create_directories(dir.file("runtime"));
        engine_env["MALVORA_FAKE_STAY"] = dir.file("stay");
        engine_env["MALVORA_FAKE_RECORD"] = dir.file("first-record.json");
        for (auto& [k, v] : env) engine_env[k] = v;
        auto started = test_support::start_launcher(installation, {}, engine_env, dir.path());
        if (started) process.emplace(std::move(*started));
    }
    ~FirstLauncher() { (void)finish(); }

    std::string profile() const { return test_support::profile_under(dir_.file("local")); }

    // The engine's process id once the launcher has recorded it.
    std::optional<std::uint32_t> engine_pid() const {
        std::optional<std::uint32_t> pid;
        wait_until(
            [&] {
                auto text = platform::read_file(platform::join_path(profile(), "ventana"));
                std::uint64_t value = 0;
                if (text && parse_unsigned_decimal(*text, value)) pid = static_cast<std::uint32_t>(value);
                return pid.has_value();
            },
            30000);
        return pid;
    }

    // A second launcher of the same session; its own engine would record elsewhere.
    // `changed` replaces variables of the first one's environment (empty: unset).
    test_support::EngineRun second(const std::map<std::string, std::string>& changed = {},
                                   unsigned timeout_ms = 60000) const {
        std::map<std::string, std::string> set = env;
        for (const auto& [k, v] : changed) set[k] = v;
        return test_support::run_with_engine_record(installation, dir_, dir_.file("local"), {}, set, timeout_ms);
    }

    // Lets the engine end and waits for the launcher; its exit code, nothing if it hung.
    std::optional<std::uint32_t> finish() {
        if (!process) return std::nullopt;
        (void)platform::write_file(dir_.file("stay"), "");
        std::optional<std::uint32_t> code;
        wait_until(
            [&] {
                auto ended = process->try_exit_code();
                if (ended && ended->has_value()) code = **ended;
                return code.has_value();
            },
            30000);
        process.reset();
        return code;
    }

    Installation installation;
    std::map<std::string, std::string> env;
    std::optional<platform::Process> process;
    test_support::LauncherSession session;

private:
    const TempDir& dir_;
};

TEST(SingleInstanceEndToEnd, SecondLauncherHandsOverWithoutASecondEngine) {
    TempDir dir;
    FirstLauncher first(dir);
    ASSERT_TRUE(first.process);
    ASSERT_TRUE(first.engine_pid());
    const auto second = first.second();
    ASSERT_TRUE(second.run.finished);
    EXPECT_EQ(second.run.exit_code, 0u);
    EXPECT_FALSE(second.run.box_text) << *second.run.box_text;
    EXPECT_FALSE(second.record) << "a second engine was started";
    EXPECT_EQ(first.finish(), std::optional<std::uint32_t>(0u));

    // With the first one gone, the next launcher is the only one again.
    const auto next = first.second();
    EXPECT_TRUE(next.record);
}

// Two launchers on one profile meet in the profile itself, whatever runtime directory the
// second one sees.
TEST(SingleInstanceEndToEnd, SecondLauncherOnTheProfileHandsOverWhateverItsRuntimeDirectory) {
    TempDir dir;
    FirstLauncher first(dir);
    ASSERT_TRUE(first.process);
    ASSERT_TRUE(first.engine_pid());
    ASSERT_TRUE(platform::create_directories(dir.file("other-runtime")));
    const std::pair<const char*, std::string> cases[] = {
        {"another runtime directory", dir.file("other-runtime")},
        {"no runtime directory", ""},
    };
    for (const auto& [what, runtime] : cases) {
        const auto second = first.second({{"XDG_RUNTIME_DIR", runtime}});
        ASSERT_TRUE(second.run.finished) << what;
        EXPECT_EQ(second.run.exit_code, 0u) << what;
        EXPECT_FALSE(second.record) << what << ": a second engine was started on the profile";
    }
    EXPECT_EQ(first.finish(), std::optional<std::uint32_t>(0u));
}

TEST(SingleInstanceEndToEnd, BadProcessIdFileEndsTheSecondLauncherQuietly) {
    TempDir dir;
    FirstLauncher first(dir);
    const auto pid = first.engine_pid();
    ASSERT_TRUE(pid);
    const std::string ventana = platform::join_path(first.profile(), "ventana");
    struct Case {
        std::optional<std::string> content;  // nothing: no file
    };
    const Case cases[] = {
        {std::to_string(*pid) + "\n"}, {"+12"}, {"++1"}, {" 12"}, {"4294967296"}, {"junk"}, {""}, {std::nullopt},
        {std::to_string(*pid)},  // the engine shows no window
    };
    for (const auto& c : cases) {
        (void)platform::remove_file(ventana);
        if (c.content) {
            ASSERT_TRUE(platform::write_file(ventana, *c.content));
        }
        const auto second = first.second();
        const std::string what = c.content.value_or("(no file)");
        ASSERT_TRUE(second.run.finished) << what;
        EXPECT_EQ(second.run.exit_code, 0u) << what;
        EXPECT_FALSE(second.run.box_text) << what;
        EXPECT_FALSE(second.record) << what;
    }
    EXPECT_EQ(first.finish(), std::optional<std::uint32_t>(0u));
}

#ifndef _WIN32
// The engine must not hold the launcher's lock: were it inherited, a launcher that died would
// leave the lock to the engine, and every later start would hand over to a browser whose
// launcher is gone.
TEST(SingleInstanceEndToEnd, EngineDoesNotInheritTheLock) {
    TempDir dir;
    FirstLauncher first(dir);
    const auto pid = first.engine_pid();
    ASSERT_TRUE(pid);
    const std::filesystem::path lock = std::filesystem::path(dir.file("runtime")) / "MalvoraBrowser03";
    ASSERT_TRUE(std::filesystem::exists(lock));
    const auto canonical_lock = std::filesystem::canonical(lock);
    auto holds_lock = [&](std::uint32_t process) {
        std::error_code error;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/fd", error)) {
            std::error_code ignored;
            if (std::filesystem::read_symlink(fd.path(), ignored) == canonical_lock) return true;
        }
        return false;
    };
    EXPECT_TRUE(holds_lock(first.process->id())) << "the launcher itself should hold it";
    EXPECT_FALSE(holds_lock(*pid));
    EXPECT_EQ(first.finish(), std::optional<std::uint32_t>(0u));
}
#endif

#ifndef _WIN32
// A runtime directory that is the profile, however spelled, holds one lock, not two that
// meet each other: the launcher runs.
TEST(SingleInstanceEndToEnd, RuntimeDirectoryThatIsTheProfileRuns) {
    TempDir dir;
    Installation installation(dir.path());
    const std::string profile = test_support::profile_under(dir.file("local"));
    for (const std::string& runtime : {profile + "/", dir.file("link")}) {
        ASSERT_TRUE(platform::create_directories(profile));
        (void)::symlink(profile.c_str(), dir.file("link").c_str());
        const auto run = test_support::run_with_engine_record(installation, dir, dir.file("local"), {},
                                                              {{"XDG_RUNTIME_DIR", runtime}});
        ASSERT_TRUE(run.run.finished) << runtime;
        EXPECT_EQ(run.run.exit_code, 0u) << runtime;
        EXPECT_TRUE(run.record) << runtime << ": the launcher ended without starting the engine";
    }
}

// What a `sudo -E` run leaves in a profile stops the start with a message that names it, says
// whose it is and what to do, rather than running beside another launcher or failing inside
// with advice to reinstall: the profile folder of another user (as root finds the user's), a
// lock file of another user's in a profile of ours (the instance's or a register's), and the
// engine's folder left root's.
TEST(SingleInstanceEndToEnd, AProfileOrLockFileOfAnotherUserIsAStartUpFailureThatSaysWhatToDo) {
    if (!test_support::may_give_files_to_other_users()) return;
    struct Case {
        const char* what;
        const char* foreign;  // the entry of another user's, under the profile ("" the profile)
        std::string line, remedy;
    };
    const Case cases[] = {
        {"the profile folder", "", "La carpeta PROFILE pertenece a nobody, no a root.",
         "Abrí Malvora como nobody, sin sudo."},
        {"the lock file", "MalvoraBrowser03", "PROFILE/MalvoraBrowser03: pertenece a nobody, no a root",
         "Cerrá Malvora si está abierto, borrá eso (rm -r 'PROFILE/MalvoraBrowser03') y volvé a abrirlo."},
        {"a register's lock file", "accounts.lock", "PROFILE/accounts.lock: pertenece a nobody, no a root",
         "Cerrá Malvora si está abierto, borrá eso (rm -r 'PROFILE/accounts.lock') y volvé a abrirlo."},
        {"the engine's folder", "chromium", "La carpeta PROFILE/chromium pertenece a nobody, no a root.",
         "Abrí Malvora como nobody, sin sudo."},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Installation installation(dir.path());
        const std::string profile = test_support::profile_under(dir.file("local"));
        ASSERT_TRUE(platform::create_directories(profile));
        const std::string foreign = *c.foreign ? platform::join_path(profile, c.foreign) : profile;
        if (std::string(c.foreign) != "chromium" && *c.foreign)
            ASSERT_TRUE(platform::write_file(foreign, ""));
        else
            ASSERT_TRUE(platform::create_directories(foreign));
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        const auto run = test_support::run_with_engine_record(installation, dir, dir.file("local"));
        ASSERT_TRUE(run.run.finished) << c.what;
        EXPECT_EQ(run.run.exit_code, 0u) << c.what;
        EXPECT_FALSE(run.record) << c.what << ": the engine ran";
        ASSERT_TRUE(run.run.box_text) << c.what;
        const auto placed = [&](std::string text) {
            for (std::size_t at; (at = text.find("PROFILE")) != std::string::npos;) text.replace(at, 7, profile);
            return text;
        };
        EXPECT_EQ(*run.run.box_text, "No se pudo iniciar Malvora.\n" + placed(c.line) + "\n" + placed(c.remedy)) << c.what;
    }
}
#endif

// The splash is a window of the launcher's own process.
#ifdef _WIN32
constexpr const char* kSplashClass = "static";  // the system's STATIC class
#else
constexpr const char* kSplashClass = "malvora";  // the splash's WM_CLASS
#endif

std::optional<platform::WindowFacts> splash_of(std::uint32_t launcher_pid) {
    for (auto& w : platform::process_windows(launcher_pid))
        if (w.visible && ascii_lower(w.class_name) == kSplashClass) return w;
    return std::nullopt;
}

// Windows need a window system: Xvfb under Wine, or any X display on Linux.
#ifdef _WIN32
constexpr unsigned engine_window_wait_ms = 20000;
#else
constexpr unsigned engine_window_wait_ms = 5000;  // where no manager may ever minimise it
#endif

#define REQUIRE_WINDOWS()                                                            \
    do {                                                                             \
        if (!platform::primary_screen_size()) GTEST_SKIP() << "no window system";    \
    } while (0)

#ifdef _WIN32
// Window styles as the system defines them.
constexpr std::uint32_t kPopup = 0x80000000u, kVisible = 0x10000000u, kStaticBitmap = 0x0Eu;
constexpr std::uint32_t kNoActivate = 0x08000000u, kToolWindow = 0x00000080u;
// The system gives every top-level window this style of its own.
constexpr std::uint32_t kClipSiblings = 0x04000000u;

#endif

// The engine's top-level window once it is minimised; nothing when it never is.
std::optional<platform::WindowFacts> minimised_window_of(std::uint32_t pid, bool& shown) {
    std::optional<platform::WindowFacts> engine_window;
    const bool minimised = wait_until(
        [&] {
            for (auto& w : platform::process_windows(pid))
                if (!w.owned && (w.visible || w.minimised)) engine_window = w;
            return engine_window && engine_window->minimised;
        },
        engine_window_wait_ms);
    shown = engine_window.has_value();
    return minimised ? engine_window : std::nullopt;
}

#ifndef _WIN32
// On X11 a window manager minimises windows; a bare X server has none.
#define SKIP_UNLESS_MINIMISED(window, shown) \
    if (!(window) && (shown)) GTEST_SKIP() << "no window manager minimised the window"
#else
#define SKIP_UNLESS_MINIMISED(window, shown) (void)(shown)
#endif

// Restoring another process's window synchronously waits for that process: with a hung,
// minimised browser the second launcher would hang too, and each further start with it.
TEST(SingleInstanceEndToEndGui, SecondLauncherRestoresAndRaisesTheMinimisedBrowser) {
    REQUIRE_WINDOWS();
    const std::pair<const char*, bool> cases[] = {{"a browser that answers", false}, {"a hung browser", true}};
    for (const auto& [what, hung] : cases) {
        TempDir dir;
        std::map<std::string, std::string> engine = {{"MALVORA_FAKE_WINDOW", "minimised"}};
        if (hung) engine["MALVORA_FAKE_HANG"] = dir.file("hang");
        FirstLauncher first(dir, engine);
        const auto pid = first.engine_pid();
        ASSERT_TRUE(pid) << what;
        bool shown = false;
        const auto engine_window = minimised_window_of(*pid, shown);
        SKIP_UNLESS_MINIMISED(engine_window, shown);
        ASSERT_TRUE(engine_window) << what;
        if (hung) {
            ASSERT_TRUE(platform::write_file(dir.file("hang"), ""));
            ASSERT_TRUE(wait_until([&] { return !platform::file_exists(dir.file("hang")); }, 10000))
                << "the engine never hung";
        }

        const auto second = first.second({}, 20000);
        EXPECT_TRUE(second.run.finished) << what << ": the second launcher waited for the browser";
        EXPECT_EQ(second.run.exit_code, 0u) << what;
        EXPECT_FALSE(second.run.box_text) << what << ": " << *second.run.box_text;
        EXPECT_FALSE(second.record) << what << ": a second engine was started";
        if (!hung) {
            EXPECT_TRUE(wait_until(
                [&] {
                    for (auto& w : platform::process_windows(*pid))
                        if (w.ref.id == engine_window->ref.id) return !w.minimised && w.foreground;
                    return false;
                },
                5000));
        }
        EXPECT_EQ(first.finish(), std::optional<std::uint32_t>(0u)) << what;
    }
}

// A second start raises the browser window and gives it the focus.
TEST(SingleInstanceEndToEndGui, SecondLauncherRaisesTheBrowser) {
    REQUIRE_WINDOWS();
    TempDir dir;
    FirstLauncher first(dir, {{"MALVORA_FAKE_WINDOW", "normal"}});
    const auto pid = first.engine_pid();
    ASSERT_TRUE(pid);
    std::optional<platform::WindowFacts> engine_window;
    ASSERT_TRUE(wait_until(
        [&] {
            for (auto& w : platform::process_windows(*pid))
                if (w.visible && !w.owned) engine_window = w;
            return engine_window.has_value();
        },
        20000));
    const auto second = first.second();
    ASSERT_TRUE(second.run.finished);
    EXPECT_EQ(second.run.exit_code, 0u);
    EXPECT_FALSE(second.run.box_text);
    EXPECT_FALSE(second.record) << "a second engine was started";
    EXPECT_TRUE(wait_until(
        [&] {
            for (auto& w : platform::process_windows(*pid))
                if (w.ref.id == engine_window->ref.id) return w.foreground;
            return false;
        },
        5000));
    EXPECT_EQ(first.finish(), std::optional<std::uint32_t>(0u));
}

TEST(SingleInstanceEndToEndGui, SplashIsCentredUntilTheEngineWindowAppears) {
    REQUIRE_WINDOWS();
    TempDir dir;
    FirstLauncher first(dir, {{"MALVORA_FAKE_WINDOW", "normal"}, {"MALVORA_FAKE_WINDOW_AFTER", dir.file("show")}});
    ASSERT_TRUE(first.process);
    std::optional<platform::WindowFacts> splash;
    ASSERT_TRUE(wait_until([&] { return (splash = splash_of(first.process->id())).has_value(); }, 20000));
    const auto screen = platform::primary_screen_size();
    ASSERT_TRUE(screen);
    EXPECT_EQ(splash->width, 480);
    EXPECT_EQ(splash->height, 248);
    EXPECT_EQ(splash->left, (screen->width - 480) / 2);
    EXPECT_EQ(splash->top, (screen->height - 248) / 2);
#ifdef _WIN32
    EXPECT_EQ(splash->style & ~kClipSiblings, kPopup | kVisible | kStaticBitmap) << std::hex << splash->style;
    EXPECT_EQ(splash->ex_style & (kNoActivate | kToolWindow), kNoActivate | kToolWindow) << std::hex << splash->ex_style;
#endif
    EXPECT_TRUE(splash->title.empty());
    EXPECT_FALSE(splash->foreground);

    // A second start during the splash finds no engine window yet and ends quietly.
    const auto second = first.second();
    ASSERT_TRUE(second.run.finished);
    EXPECT_EQ(second.run.exit_code, 0u);
    EXPECT_FALSE(second.run.box_text);
    EXPECT_FALSE(second.record);
    EXPECT_TRUE(splash_of(first.process->id()));

    ASSERT_TRUE(platform::write_file(dir.file("show"), ""));
    EXPECT_TRUE(wait_until([&] { return !splash_of(first.process->id()); }, 5000));
    EXPECT_EQ(first.finish(), std::optional<std::uint32_t>(0u));
}

TEST(SingleInstanceEndToEndGui, SplashClosesWhenTheEngineEndsAndTheFailureBoxFollows) {
    REQUIRE_WINDOWS();
    TempDir dir;
    FirstLauncher first(dir, {{"MALVORA_FAKE_EXIT", "3"}});
    ASSERT_TRUE(first.process);
    const std::uint32_t launcher = first.process->id();
    ASSERT_TRUE(wait_until([&] { return splash_of(launcher).has_value(); }, 20000));
    ASSERT_TRUE(platform::write_file(dir.file("stay"), ""));
#ifdef _WIN32
    std::optional<platform::MessageBoxText> box;
    ASSERT_TRUE(wait_until([&] { return (box = platform::find_message_box(launcher)).has_value(); }, 20000));
    EXPECT_FALSE(splash_of(launcher)) << "the splash outlived the engine";
    const std::string text = box->text;
    platform::close_message_box(launcher);
    EXPECT_EQ(first.finish(), std::optional<std::uint32_t>(0u));
#else
    // The failure text goes to standard error once the splash has gone.
    EXPECT_TRUE(wait_until([&] { return !splash_of(launcher); }, 2000));
    EXPECT_EQ(first.finish(), std::optional<std::uint32_t>(0u));
    auto written = platform::read_file(dir.file("stderr.txt"));
    const std::string text = written ? *written : std::string();
#endif
    EXPECT_NE(text.find("Chromium terminó con exit code: 3."), std::string::npos) << text;
}

// Takes twelve seconds by design.
TEST(SingleInstanceEndToEndGuiSlow, SplashClosesAfterTwelveSecondsWithoutAnEngineWindow) {
    REQUIRE_WINDOWS();
    TempDir dir;
    FirstLauncher first(dir);
    ASSERT_TRUE(first.process);
    const std::uint32_t launcher = first.process->id();
    ASSERT_TRUE(wait_until([&] { return splash_of(launcher).has_value(); }, 20000));
    const auto seen = Clock::now();
    ASSERT_TRUE(wait_until([&] { return !splash_of(launcher); }, 30000));
    const auto shown_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - seen).count();
    EXPECT_GE(shown_ms, 10000);
    EXPECT_LE(shown_ms, 14000);
    // The launcher goes on waiting for the engine.
    auto ended = first.process->try_exit_code();
    ASSERT_TRUE(ended);
    EXPECT_FALSE(ended->has_value());
    EXPECT_EQ(first.finish(), std::optional<std::uint32_t>(0u));
}

}  // namespace
}  // namespace malvora
