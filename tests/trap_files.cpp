#include "tests/trap_files.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"

namespace malvora::test_support {

namespace {

// The shell makes the pipe and the link: the tests themselves stay clear of the system's calls.
Status run_shell(const std::string& script, const std::vector<std::string>& args) {
    platform::ProcessSpec command;
    command.program = "/bin/sh";
    // The extra "sh" fills `$0`, so the caller's arguments start at `$1`. Paths passed that way
    // need no escaping inside the script.
    command.args = {"-c", script, "sh"};
    command.args.insert(command.args.end(), args.begin(), args.end());
    auto child = platform::start_process(command);
    if (!child) return child.error();
    auto code = child->wait();
    if (!code) return code.error();
    if (*code != 0) return Error::invalid_data("the shell failed: " + script);
    return {};
}

// A release holds the pipes open this long, then lets them go, in at most this many rounds.
constexpr auto kHoldFor = std::chrono::seconds(1);
constexpr int kReleaseRounds = 10;

}  // namespace

std::vector<TrapFile> trap_files_here() {
#ifdef _WIN32
    return {TrapFile::oversized};
#else
    return {TrapFile::pipe, TrapFile::endless, TrapFile::oversized};
#endif
}

std::vector<TrapFile> endless_regular_files_here() {
#ifdef _WIN32
    return {TrapFile::sparse};
#else
    return {TrapFile::sparse, TrapFile::pagemap};
#endif
}

const char* trap_file_name(TrapFile kind) {
    switch (kind) {
    case TrapFile::pipe: return "named pipe";
    case TrapFile::endless: return "link to /dev/zero";
    case TrapFile::oversized: return "one byte over the limit";
    case TrapFile::sparse: return "sparse file of 64 GiB";
    case TrapFile::pagemap: return "link to /proc/self/pagemap";
    }
    return "?";
}

Status make_trap_file(const std::string& path, TrapFile kind, std::size_t limit, const std::string& content) {
    switch (kind) {
    case TrapFile::pipe: return run_shell("exec mkfifo \"$1\"", {path});
    case TrapFile::endless: return run_shell("exec ln -s /dev/zero \"$1\"", {path});
    case TrapFile::oversized: {
        std::string bytes = content;
        if (bytes.size() < limit + 1) bytes.append(limit + 1 - bytes.size(), ' ');
        return platform::write_file(path, bytes);
    }
    case TrapFile::sparse: {
        // One byte written 64 GiB in: the file system keeps the rest as a hole (under Wine too).
        std::ofstream file(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
        file << content;
        file.seekp((std::streamoff(64) << 30) - 1);
        file.put(' ');
        file.close();
        if (!file) return Error::invalid_data("could not make the sparse file " + path);
        return {};
    }
    case TrapFile::pagemap: return run_shell("exec ln -s /proc/self/pagemap \"$1\"", {path});
    }
    return Error::invalid_data("unknown kind");
}

bool returns_in_time(const std::function<void()>& operation, const std::vector<std::string>& pipes,
                     std::chrono::seconds patience) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([operation, done] {
        operation();
        done->set_value();
    }).detach();
    if (finished.wait_for(patience) == std::future_status::ready) return true;
    // A reader waits in its open for a writer, then in its read for bytes or for the last
    // writer to go; a writer waits in its open for a reader, then in its write for room. A
    // holder that opens the pipe for reading and writing at once (an open that never waits)
    // is both partner and drain; when it is ended, a reader sees the end of the pipe. Each
    // round releases the call that is stuck now; the operation may make another after it.
    for (int round = 0; round < kReleaseRounds; ++round) {
        std::vector<platform::Process> holders;
        for (const std::string& pipe : pipes) {
            platform::ProcessSpec holder;
            holder.program = "/bin/sh";
            holder.args = {"-c", "exec cat 0<>\"$1\" >/dev/null", "sh", pipe};
            if (auto started = platform::start_process(holder)) holders.push_back(std::move(*started));
        }
        const bool released = finished.wait_for(kHoldFor) == std::future_status::ready;
        for (platform::Process& holder : holders) {
            (void)holder.terminate();
            (void)holder.wait();
        }
        if (released || finished.wait_for(kHoldFor) == std::future_status::ready) return false;
    }
    // The operation still refers to the caller's objects, which go when this returns: the
    // test process cannot go on safely, and ending it fails the test at once instead of at
    // the test run's time-out.
    std::fprintf(stderr, "an operation is still stuck after %d releases of its pipes: ending the test\n",
                 kReleaseRounds);
    std::abort();
}

}  // namespace malvora::test_support
