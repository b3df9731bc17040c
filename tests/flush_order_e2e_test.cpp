// The real launcher under strace, through a preference save and a register: every file that
// gets a name in the profile folder (a rename, or a hard link for a name that must be new)
// was written and flushed before it got that name, and the folder was flushed after it,
// before any other name was given. A flush left out is seen nowhere else: every file reads
// right until the power goes. Linux only.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/whole_file.h"
#include "tests/e2e.h"
#include "tests/running_launcher.h"
#include "tests/test_server.h"

namespace malvora {
namespace {

using test_support::Installation;
using test_support::TempDir;

constexpr const char* kStrace = "/usr/bin/strace";

// Traced one file per thread (-ff), so no call of another thread cuts one in two; every
// descriptor shown with its path (-y); no signals, no data.
const std::vector<std::string> kTraceOptions = {
    "-ff", "-y", "-qq", "-s", "0", "-e", "signal=none",
    "-e", "trace=write,pwrite64,writev,fsync,fdatasync,rename,renameat,renameat2,link,linkat",
};

// The path with every folder in it resolved, as strace shows a descriptor's path; a last
// part that no longer exists (a renamed temporary file) is kept as it is.
std::string real_path(const std::string& path) {
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(path, error);
    return error ? path : resolved.string();
}

// One system call of a traced thread, as far as the order of flushes goes.
struct Call {
    std::string name;
    std::string descriptor;  ///< the path of its first argument, a descriptor
    std::string from, to;    ///< a rename's or link's paths
};

bool is_write(const std::string& name) { return name == "write" || name == "pwrite64" || name == "writev"; }
bool is_flush(const std::string& name) { return name == "fsync" || name == "fdatasync"; }
bool gives_a_name(const std::string& name) { return name.rfind("rename", 0) == 0 || name.rfind("link", 0) == 0; }

// The calls that succeeded, from one thread's trace: `name(arguments) = result`.
std::vector<Call> successful_calls(const std::string& trace) {
    static const std::regex line(R"(^(\w+)\((.*)\)\s+= (-?\d+))");
    static const std::regex descriptor(R"(^\d+<([^>]*)>)");
    // A path argument: relative to a folder descriptor (the *at calls) or on its own.
    static const std::regex path(R"re((?:(?:AT_FDCWD|\d+)<([^>]*)>, )?"((?:[^"\\]|\\.)*)")re");
    std::vector<Call> calls;
    std::size_t start = 0;
    while (start < trace.size()) {
        std::size_t end = trace.find('\n', start);
        if (end == std::string::npos) end = trace.size();
        const std::string text = trace.substr(start, end - start);
        start = end + 1;
        std::smatch match;
        if (!std::regex_search(text, match, line) || match[3].str().front() == '-') continue;
        Call call{match[1].str(), "", "", ""};
        const std::string arguments = match[2].str();
        if (std::regex_search(arguments, match, descriptor)) call.descriptor = match[1].str();
        if (gives_a_name(call.name)) {
            std::vector<std::string> paths;
            for (auto it = std::sregex_iterator(arguments.begin(), arguments.end(), path);
                 it != std::sregex_iterator(); ++it) {
                const std::string folder = (*it)[1].str(), name = (*it)[2].str();
                paths.push_back(name.front() == '/' || folder.empty() ? name : folder + "/" + name);
            }
            if (paths.size() != 2) continue;
            call.from = real_path(paths[0]);
            call.to = real_path(paths[1]);
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

std::string base_name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// What one thread did wrong in `folder`, in words; the names it gave there go to `named`. A
// file it neither wrote nor flushed (an empty lock file, whose bytes mean nothing) is not held
// to the order.
std::vector<std::string> flush_faults(const std::vector<Call>& calls, const std::string& folder,
                                      std::set<std::string>& named) {
    std::vector<std::string> faults;
    std::map<std::string, bool> flushed;  // per file written: flushed since its last write
    std::string folder_owes;              // the name given in `folder` that it has not flushed yet
    for (const Call& call : calls) {
        if (is_write(call.name)) flushed[call.descriptor] = false;
        if (is_flush(call.name)) {
            flushed[call.descriptor] = true;
            if (call.descriptor == folder) folder_owes.clear();
        }
        if (!gives_a_name(call.name) || platform::parent_path(call.to) != folder) continue;
        const auto file = flushed.find(call.from);
        if (file == flushed.end()) continue;
        const std::string what = base_name(call.from) + " -> " + base_name(call.to) + " (" + call.name + ")";
        named.insert(base_name(call.to));
        if (!folder_owes.empty())
            faults.push_back(what + ": the folder was not flushed after " + folder_owes + " before it");
        if (!file->second) faults.push_back(what + ": its bytes were not flushed before it got the name");
        flushed.erase(file);
        folder_owes = what;
    }
    if (!folder_owes.empty()) faults.push_back(folder_owes + ": the folder was never flushed after it");
    return faults;
}

// The writes of one thread that landed on a lasting name in `folder` (one of `lasting`), in
// words: a file that keeps its name is written under a temporary one and named once whole, so
// no write ever reaches the name itself.
std::vector<std::string> writes_to_lasting_names(const std::vector<Call>& calls, const std::string& folder,
                                                 const std::set<std::string>& lasting) {
    std::vector<std::string> faults;
    for (const Call& call : calls) {
        if (!is_write(call.name) || platform::parent_path(call.descriptor) != folder) continue;
        if (lasting.count(base_name(call.descriptor)) != 0)
            faults.push_back(call.name + " to " + base_name(call.descriptor) + ", a lasting name");
    }
    return faults;
}

// strace is there and may trace here (a container can forbid ptrace).
std::optional<std::string> why_no_strace() {
    if (!platform::file_exists(kStrace)) return std::string("no ") + kStrace + " (scripts/setup installs it)";
    platform::ProcessSpec probe;
    probe.program = kStrace;
    probe.args = {"-qq", "-e", "trace=none", "-o", "/dev/null", "/bin/true"};
    probe.stderr_path = "/dev/null";
    auto started = platform::start_process(probe);
    auto code = started ? started->wait() : Result<std::uint32_t>(started.error());
    if (!code || *code != 0) return std::string("strace cannot trace a program here (ptrace is not permitted)");
    return std::nullopt;
}

std::string post(const test_support::RunningLauncher& launcher, const Json& body) {
    auto raw = test_support::exchange_with(launcher.home.port,
                                           test_support::home_post_request(launcher.home, to_compact_json(body)));
    if (!raw) return "<" + raw.error().text() + ">";
    const auto reply = test_support::parse_reply(*raw);
    return reply.complete ? reply.body : "<no whole reply>";
}

TEST(FlushOrderEndToEnd, EveryFileIsFlushedBeforeItsNameAndTheFolderAfter) {
    if (const auto why = why_no_strace()) GTEST_SKIP() << *why;
    TempDir dir;
    const Installation installation(dir.path());
    const std::string local = dir.file("local");
    const std::string traces = dir.file("traces");
    ASSERT_TRUE(platform::create_directories(traces));
    std::vector<std::string> strace = {kStrace};
    strace.insert(strace.end(), kTraceOptions.begin(), kTraceOptions.end());
    strace.insert(strace.end(), {"-o", platform::join_path(traces, "thread")});

    const test_support::LauncherSession session;
    auto launcher = test_support::start_running_launcher(installation, local, dir, "traced", 0, strace);
    ASSERT_TRUE(launcher) << launcher.error().text();
    const Json prefs = {{"eco", false}, {"engine", "ddg"}, {"shield", true}};
    EXPECT_EQ(post(*launcher, {{"profile", ""}, {"prefs", prefs}}), "ok");
    EXPECT_EQ(post(*launcher, {{"action", "register"}, {"name", "ana_99"}, {"password", "contraseña segura"},
                               {"email", "ana@example.org"}, {"accept", true}, {"provider", "email"}}),
              "ok");
    EXPECT_EQ(post(*launcher, {{"profile", "ana_99"}, {"prefs", prefs}}), "ok");
    launcher->release_engine();
    // strace ends with the last process it traces.
    ASSERT_TRUE(test_support::exit_code_within(launcher->process, 60000)) << "the launcher did not end under strace";

    const std::string profile = real_path(test_support::profile_under(local));
    // The names the profile holds at the end, but for the two files rewritten in place: the
    // engine's process id and the channel's status, whose loss costs nothing.
    std::set<std::string> lasting;
    for (const auto& entry : std::filesystem::directory_iterator(profile))
        if (entry.is_regular_file()) lasting.insert(entry.path().filename().string());
    lasting.erase("ventana");
    lasting.erase("estado.txt");
    std::set<std::string> named;
    std::vector<std::string> faults;
    for (const auto& entry : std::filesystem::directory_iterator(traces)) {
        auto trace = platform::read_file(entry.path().string());
        ASSERT_TRUE(trace) << entry.path();
        const std::vector<Call> calls = successful_calls(*trace);
        for (std::string& fault : flush_faults(calls, profile, named))
            faults.push_back(entry.path().filename().string() + ": " + fault);
        for (std::string& fault : writes_to_lasting_names(calls, profile, lasting))
            faults.push_back(entry.path().filename().string() + ": " + fault);
    }
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
    // The calls were seen at all: the guest's preferences, the password file and the vault.
    std::string seen;
    for (const std::string& name : named) seen += " " + name;
    auto named_one = [&named](const std::string& ending) {
        return std::any_of(named.begin(), named.end(), [&ending](const std::string& n) { return n.ends_with(ending); });
    };
    EXPECT_TRUE(named_one("inicio.json")) << "named:" << seen;
    EXPECT_TRUE(named_one(".phc")) << "named:" << seen;
    EXPECT_TRUE(named_one(".vault")) << "named:" << seen;
    EXPECT_TRUE(named_one(".identity")) << "named:" << seen;
    std::string held;
    for (const std::string& name : lasting) held += " " + name;
    EXPECT_TRUE(lasting.count("account-ana_99.identity")) << "the profile holds:" << held;
}

}  // namespace
}  // namespace malvora
