#pragma once

// End-to-end support: a temporary installation of the real launcher with the fake engine,
// and a bounded run of it that captures the start-up failure box.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/file_lock.h"
#include "platform/process.h"

namespace malvora::test_support {

// A build with AddressSanitizer or ThreadSanitizer: their runtime, in the launcher as in the
// tests, reserves terabytes of address space and reads /proc as the program starts.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MALVORA_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(MALVORA_SANITIZED_BUILD)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

/// A fresh temporary folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

/// The folder of the running test binary, where the launcher and the fake engine are built.
std::string build_bin_directory();

/// <dir>/<name> with the platform's executable suffix.
std::string executable_in(const std::string& dir, const std::string& name);

/// An installation tree: the launcher, chromium/MalvoraWeb (the fake engine), canal.txt.
struct Installation {
    explicit Installation(const std::string& root, bool with_engine = true);
    std::string directory;  ///< the installation directory
    std::string launcher;   ///< its launcher program
};

/// A complete installation: the launcher and every file its manifest lists, copied from the
/// build's staged tree (on Windows the fake engine is the engine there, on Linux the
/// stand-in).
Installation complete_installation(const std::string& root);

/// Launchers of one test must not meet launchers of another test running in parallel: a
/// second launcher of the session would hand over to the first and end. On Linux every run
/// gets a fresh runtime directory (XDG_RUNTIME_DIR, where the launcher keeps its
/// single-instance lock) unless the test sets one; on Windows, where the claim is a named
/// mutex of the Wine prefix's session, launcher runs of the whole build are serialised by
/// this lock (a file lock in the build directory), taken by `run_launcher` and
/// `start_launcher`. A test that runs two launchers together holds one for both. Reentrant
/// within the process; bounded wait (ten minutes), after which the run goes on unguarded.
class LauncherSession {
public:
    LauncherSession();
    ~LauncherSession();
    LauncherSession(const LauncherSession&) = delete;
    LauncherSession& operator=(const LauncherSession&) = delete;
};

/// Starts the launcher with `args` and the environment made by `environment_with(set)`
/// (with a fresh XDG_RUNTIME_DIR when `set` names none) and returns at once. The caller
/// holds a LauncherSession for as long as the launcher runs.
Result<platform::Process> start_launcher(const Installation& installation, const std::vector<std::string>& args,
                                         std::map<std::string, std::string> set, const std::string& scratch);

/// What one run of the launcher showed and returned.
struct LauncherRun {
    std::uint32_t exit_code = 0;
    bool finished = false;                 ///< false when the launcher did not end in time
    std::optional<std::string> box_text;   ///< the failure box's text, if one was shown
    std::optional<std::string> box_caption;
};

/// Runs the launcher with `args` and an environment made of this process's own with
/// `set` applied (an empty value removes the variable). Any failure box is read and closed.
LauncherRun run_launcher(const Installation& installation, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& set, unsigned timeout_ms = 60000);

/// A launcher run and what the fake engine recorded of its command line.
struct EngineRun {
    LauncherRun run;
    std::optional<Json> record;  ///< {"args":[...],"cwd":"..."}, nothing if the engine never ran
};

/// Runs the launcher with LOCALAPPDATA = `local` (empty: unset), the fake engine recording
/// into `scratch`, and `set` applied on top.
EngineRun run_with_engine_record(const Installation& installation, const TempDir& scratch, const std::string& local,
                                 const std::vector<std::string>& args = {},
                                 std::map<std::string, std::string> set = {}, unsigned timeout_ms = 60000);

/// <base>/MalvoraBrowser/perfil5-prueba, written out independently of the launcher's code.
std::string profile_under(const std::string& base);

/// The files of the update channel's downloads in the profile: update.part (earlier versions)
/// and update.<16 hex digits>.part (curl's fresh output of one check).
std::vector<std::string> downloads_left(const std::string& profile_directory);

/// Waits until `path` exists (bounded) and parses the JSON it holds.
std::optional<Json> wait_for_json_file(const std::string& path, unsigned timeout_ms = 30000);

/// The exit code of `process`, waiting at most `timeout_ms` for it to end. A process still
/// running then is ended and collected, and gives nothing, as does one whose state cannot be read.
std::optional<std::uint32_t> exit_code_within(platform::Process& process, unsigned timeout_ms);

/// A value for `set` that sets a variable to the empty text instead of removing it (no real
/// value holds a NUL).
inline const std::string kSetButEmpty(1, '\0');

/// The environment entries of this process with `set` applied, and MALVORA_FAKE_TEST_PROCESS
/// naming this process unless `set` says otherwise (an empty value removes a variable,
/// kSetButEmpty leaves it set to nothing).
std::vector<std::string> environment_with(const std::map<std::string, std::string>& set);

}  // namespace malvora::test_support
