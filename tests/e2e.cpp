/*
 * Builds a throwaway installation, runs the real launcher in it and collects what it showed and
 * returned. An Installation says which program to start; start_launcher gives that program an
 * environment from environment_with and sends its standard error to a scratch folder, where
 * run_launcher can read it after polling for the exit and for a message box.
 * run_with_engine_record adds a file through which the fake engine reports back. On Windows the
 * launches share one lock across processes: run_launcher takes it itself, while a direct caller of
 * start_launcher must already hold a LauncherSession. The waits here poll a steady clock every 50
 * ms, so changes to the system time do not stretch them.
 */
#include "tests/e2e.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <regex>

#include "base/text.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/whole_file.h"
#include "platform/window_testing.h"

namespace malvora::test_support {

namespace fs = std::filesystem;

namespace {

// On Windows a plain std::string would be read in the system's code page; char8_t text is taken as
// UTF-8 on every platform.
fs::path to_path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

}  // namespace

TempDir::TempDir() {
    // Eight random bytes make sixteen hex digits in the name, which keeps tests running in
    // parallel out of each other's folders.
    unsigned char bytes[8];
    (void)platform::fill_random(bytes, sizeof bytes);
    path_ = platform::join_path(platform::temp_directory(), "malvora-test-" + to_hex(bytes, sizeof bytes));
    (void)platform::create_directories(path_);
}

TempDir::~TempDir() {
    // The overload with an error code does not throw for a file that cannot be removed; an
    // exception leaving a destructor would end the test program.
    std::error_code ignored;
    fs::remove_all(to_path(path_), ignored);
}

std::string TempDir::file(const std::string& name) const { return platform::join_path(path_, name); }

std::string build_bin_directory() { return platform::parent_path(platform::own_executable_path().value()); }

std::string executable_in(const std::string& dir, const std::string& name) {
    return platform::join_path(dir, platform::executable_file_name(name));
}

Installation::Installation(const std::string& root, bool with_engine) {
    directory = platform::join_path(root, "install");
    const std::string engine_dir = platform::join_path(directory, "chromium");
    (void)platform::create_directories(engine_dir);
    const std::string bin = build_bin_directory();
    launcher = executable_in(directory, "Malvora");
    fs::copy_file(to_path(executable_in(bin, "Malvora")), to_path(launcher), fs::copy_options::overwrite_existing);
    if (with_engine)
        fs::copy_file(to_path(executable_in(bin, "fake_engine")), to_path(executable_in(engine_dir, "MalvoraWeb")),
                      fs::copy_options::overwrite_existing);
    (void)platform::write_file(platform::join_path(directory, "canal.txt"), "");
}

Installation complete_installation(const std::string& root) {
    Installation installation(root);
    const std::string staged = platform::join_path(platform::parent_path(build_bin_directory()), "installation");
    // The constructor has already put a launcher and canal.txt here, so a staged file of the same
    // name has to be allowed to replace them.
    fs::copy(to_path(staged), to_path(installation.directory),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return installation;
}

#ifdef _WIN32
namespace {

std::mutex session_mutex;
// Counts the LauncherSession objects alive in this process, on whatever thread; session_mutex
// guards it. The file lock is taken on 0 to 1 and released on 1 to 0, so a test holding a session
// may call run_launcher (1, 2, 1) without losing the lock in between.
int session_depth = 0;
std::optional<platform::FileLock> session_lock;

}  // namespace
#endif

LauncherSession::LauncherSession() {
#ifdef _WIN32
    std::lock_guard<std::mutex> guard(session_mutex);
    // The count goes up even when no lock is obtained below, which keeps it in step with the
    // destructor's decrement.
    if (session_depth++ > 0) return;
    const std::string path =
        platform::join_path(platform::parent_path(build_bin_directory()), "launcher-session.lock");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // Two layers of result: an error means locking does not work at all, an empty value means
        // another process holds the lock and is worth another try.
        auto lock = platform::FileLock::try_lock(path);
        if (!lock) return;  // no lock to be had: run unguarded rather than not at all
        if (lock->has_value()) {
            session_lock = std::move(*lock);
            return;
        }
        platform::sleep_ms(50);
    }
#endif
}

LauncherSession::~LauncherSession() {
#ifdef _WIN32
    std::lock_guard<std::mutex> guard(session_mutex);
    if (--session_depth == 0) session_lock.reset();
#endif
}

Result<platform::Process> start_launcher(const Installation& installation, const std::vector<std::string>& args,
                                         std::map<std::string, std::string> set, const std::string& scratch) {
    // Only a missing entry is filled in; a value from the test stays, even an empty one. Launches
    // given the same scratch folder share this runtime directory, and so can meet each other.
    if (set.count("XDG_RUNTIME_DIR") == 0) {
        const std::string runtime = platform::join_path(scratch, "runtime");
        (void)platform::create_directories(runtime);
        set["XDG_RUNTIME_DIR"] = runtime;
    }
    platform::ProcessSpec command;
    command.program = installation.launcher;
    command.args = args;
    command.environment = environment_with(set);
    command.stderr_path = platform::join_path(scratch, "stderr.txt");
    return platform::start_process(command);
}

std::vector<std::string> environment_with(const std::map<std::string, std::string>& set_here) {
    // The fake engine of every run ends once this test process is gone.
    std::map<std::string, std::string> set = set_here;
    // emplace leaves an existing entry alone, so a test can name another process or, with an empty
    // value, drop the variable.
    set.emplace("MALVORA_FAKE_TEST_PROCESS", std::to_string(platform::current_process_id()));
    std::vector<std::string> out;
    for (const auto& entry : platform::environment_entries()) {
        const std::string name = entry.substr(0, entry.find('='));
        // Inherited entries named in the set are dropped first, so none appears twice. With A=0,
        // B=2, D=4 inherited and A="1", B="", C=kSetButEmpty set, the result holds D=4, A=1 and
        // "C=", with no B.
        if (set.count(name) == 0) out.push_back(entry);
    }
    for (const auto& [name, value] : set) {
        if (value == kSetButEmpty)
            out.push_back(name + "=");
        else if (!value.empty())
            out.push_back(name + "=" + value);
    }
    return out;
}

LauncherRun run_launcher(const Installation& installation, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& set, unsigned timeout_ms) {
    TempDir scratch;
    LauncherSession session;
    LauncherRun run;
    auto process = start_launcher(installation, args, set, scratch.path());
    // A launcher that fails to start looks like one that timed out: finished is false and
    // exit_code is still 0. Check finished before trusting the code.
    if (!process) return run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        auto code = process->try_exit_code();
        if (code && code->has_value()) {
            run.finished = true;
            run.exit_code = **code;
            break;
        }
        // The loop goes on after closing the box, since the exit code comes only once the launcher
        // has ended. If several boxes appear, the last one is reported.
        if (auto box = platform::find_message_box(process->id())) {
            run.box_caption = box->caption;
            run.box_text = box->text;
            platform::close_message_box(process->id());
        }
        platform::sleep_ms(50);
    }
    // Where there is no message box window, the box's text went to standard error.
    if (!run.box_text) {
        auto text = platform::read_file(scratch.file("stderr.txt"));
        if (text && !text->empty()) {
            std::string lines = *text;
            if (!lines.empty() && lines.back() == '\n') lines.pop_back();
            run.box_text = lines;
            run.box_caption = "Malvora";
        }
    }
    return run;
}

EngineRun run_with_engine_record(const Installation& installation, const TempDir& scratch, const std::string& local,
                                 const std::vector<std::string>& args, std::map<std::string, std::string> set,
                                 unsigned timeout_ms) {
    const std::string record = scratch.file("record.json");
    (void)platform::remove_file(record);
    // These assignments replace entries of the same names passed in by the caller. The old record
    // is removed beforehand, so a record found after the run was written during it.
    set["LOCALAPPDATA"] = local;
    set["MALVORA_FAKE_RECORD"] = record;
    EngineRun result;
    result.run = run_launcher(installation, args, set, timeout_ms);
    if (auto text = platform::read_file(record)) result.record = parse_json(*text);
    return result;
}

std::string profile_under(const std::string& base) {
    return platform::join_path(platform::join_path(base, "MalvoraBrowser"), "perfil5-prueba");
}

std::vector<std::string> downloads_left(const std::string& profile_directory) {
    // regex_match needs the whole name to fit: "update.part" and "update.0123456789abcdef.part"
    // count, "update.part.old" does not. A folder that cannot be listed gives an empty result,
    // just like one without downloads.
    const std::regex download("update(\\.[0-9a-f]{16})?\\.part");
    std::vector<std::string> left;
    auto names = platform::list_directory(profile_directory);
    for (const std::string& name : names ? *names : std::vector<std::string>())
        if (std::regex_match(name, download)) left.push_back(name);
    return left;
}

std::optional<Json> wait_for_json_file(const std::string& path, unsigned timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto text = platform::read_file(path)) {
            // Text that does not parse counts as not ready yet, so a file caught half written is
            // read again on the next round.
            if (auto value = parse_json(*text)) return value;
        }
        platform::sleep_ms(50);
    }
    return std::nullopt;
}

// The process is used up either way: without an exit code it is terminated and then waited for. A
// timeout of 0 ends it without looking at its state first.
std::optional<std::uint32_t> exit_code_within(platform::Process& process, unsigned timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        auto code = process.try_exit_code();
        if (!code) break;
        if (code->has_value()) return **code;
        platform::sleep_ms(50);
    }
    (void)process.terminate();
    (void)process.wait();
    return std::nullopt;
}

}  // namespace malvora::test_support
