#include "tests/running_launcher.h"

#include "platform/environment.h"
#include "platform/files.h"

namespace malvora::test_support {

namespace {

Result<HomeAddress> home_from_record(const Json& record) {
    const std::string prefix = "--malvora-home=http://";
    if (!record.contains("args") || !record["args"].is_array()) return Error::invalid_data("no args in the record");
    for (const auto& arg : record["args"]) {
        if (!arg.is_string()) continue;
        const std::string text = arg.get<std::string>();
        if (text.rfind(prefix, 0) != 0) continue;
        const std::string rest = text.substr(prefix.size());
        HomeAddress home;
        home.host = rest.substr(0, rest.find('/'));
        // Cutting at the host's length also works without a slash: the host is then the whole text
        // and the path is empty.
        home.path = rest.substr(home.host.size());
        const std::size_t colon = home.host.find(':');
        // An address without a port ends the search with the error below; later arguments are not
        // tried.
        if (colon == std::string::npos) break;
        home.port = static_cast<std::uint16_t>(std::stoul(home.host.substr(colon + 1)));
        return home;
    }
    return Error::invalid_data("no --malvora-home in the engine's command line");
}

}  // namespace

// The file is empty, so its appearance is the whole message. Writing it twice does no harm.
void RunningLauncher::release_engine() const { (void)platform::write_file(stay_file, ""); }

Result<RunningLauncher> start_running_launcher(const Installation& installation, const std::string& local,
                                               const TempDir& scratch, const std::string& tag,
                                               std::size_t address_space_mib,
                                               const std::vector<std::string>& run_under) {
    const std::string record = scratch.file("record-" + tag + ".json");
    const std::string stay = scratch.file("stay-" + tag);
    // The command that starts the launcher: a program that runs it, if any, then the
    // launcher itself, whose own path stays its own through every exec.
    std::vector<std::string> command = run_under;
    command.push_back(installation.launcher);
#ifndef _WIN32
    if (address_space_mib != 0) {
        // The shell sets the limit and then becomes the rest of the command.
        const std::string limit = "ulimit -v " + std::to_string(address_space_mib * 1024);
        command.insert(command.begin(), {"/bin/sh", "-c", limit + " && exec \"$0\" \"$@\""});
    }
#else
    (void)address_space_mib;
#endif
    Installation started = installation;
    started.launcher = command.front();
    const std::vector<std::string> args(command.begin() + 1, command.end());
    auto process = start_launcher(
        started, args, {{"LOCALAPPDATA", local}, {"MALVORA_FAKE_RECORD", record}, {"MALVORA_FAKE_STAY", stay}},
        scratch.path());
    if (!process) return process.error();
    auto recorded = wait_for_json_file(record, 30000);
    if (!recorded) {
        // A launcher stuck before its engine would otherwise outlive the test.
        (void)process->terminate();
        (void)process->wait();
        return Error::invalid_data("the engine did not report within 30 seconds");
    }
    auto home = home_from_record(*recorded);
    if (!home) return home.error();
    return RunningLauncher{std::move(*process), std::move(*home), stay};
}

std::string home_get_request(const HomeAddress& home) {
    return "GET " + home.path + " HTTP/1.1\r\nHost: " + home.host +
           "\r\nSec-Fetch-Dest: document\r\nSec-Fetch-Mode: navigate\r\nAccept: text/html\r\n"
           "Connection: keep-alive\r\n\r\n";
}

// Content-Length is the size in bytes, which differs from the number of characters once `body`
// holds non-ASCII text.
std::string home_post_request(const HomeAddress& home, const std::string& body) {
    return "POST " + home.path + " HTTP/1.1\r\nHost: " + home.host + "\r\nOrigin: http://" + home.host +
           "\r\nX-Malvora: preferences\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Opens one connection, sends the request whole and gathers the reply, headers included. Only
// connecting, setting the timeouts or sending can give an error.
Result<std::string> exchange_with(std::uint16_t port, const std::string& request, unsigned timeout_ms) {
    auto socket = platform::connect_loopback(port);
    if (!socket) return socket.error();
    if (Status set = socket->set_timeouts(timeout_ms, timeout_ms); !set) return set.error();
    if (Status sent = socket->send_all(request.data(), request.size()); !sent) return sent.error();
    std::string reply;
    char buffer[65536];
    // Bounded: each receive waits at most `timeout_ms`; a reply is far below this many pieces.
    for (int pieces = 0; pieces < 4096; ++pieces) {
        auto got = socket->receive(buffer, sizeof buffer);
        // A timeout or a broken connection ends the reply just as an orderly close does, and what
        // arrived before it is kept. A caller may therefore get an empty or partial text as a
        // success.
        if (!got || *got == 0) break;
        reply.append(buffer, *got);
    }
    return reply;
}

// The wait is for the helper program, whose exit code tells whether the request was accepted. The
// target may still be winding down when this returns.
Status kill_process(std::uint32_t id) {
    platform::ProcessSpec command;
#ifdef _WIN32
    // taskkill /F ends the process with TerminateProcess.
    command.program = platform::join_path(platform::get_environment_variable("SystemRoot").value_or("C:\\Windows"),
                                       "System32\\taskkill.exe");
    command.args = {"/F", "/PID", std::to_string(id)};
    command.stdout_path = "NUL";
#else
    command.program = "/bin/kill";
    command.args = {"-KILL", std::to_string(id)};
#endif
    auto killer = platform::start_process(command);
    if (!killer) return killer.error();
    auto code = killer->wait();
    if (!code) return code.error();
    if (*code != 0) return Error::invalid_data("/bin/kill failed");
    return {};
}

}  // namespace malvora::test_support
