/*
 * Builds curl command lines, runs them as child processes and turns the outcome into a `Result`.
 * Both entry points get their command from one helper; the fetch then talks to the child over
 * pipes, while the download only waits for it.
 */
#include "curl/curl.h"

#include "platform/process.h"
#include "platform/system_curl.h"

namespace malvora {

namespace {

Result<platform::ProcessSpec> curl_command(std::vector<std::string> args) {
    auto program = platform::system_curl_path();
    if (!program) return program.error();
    platform::ProcessSpec command;
    command.program = std::move(*program);
    command.args = std::move(args);
    command.no_window = true;
    return command;
}

}  // namespace

Result<Json> curl_fetch_json(const std::vector<std::string>& extra_args, std::string_view input) {
    // curl honours "-q" (skip the user's curlrc) only as the first argument, so the fixed list
    // precedes the caller's.
    std::vector<std::string> args = {"-q", "--silent", "--fail", "--max-time", "15", "--max-filesize", "65536",
                                     "--proto", "=https"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    auto command = curl_command(std::move(args));
    if (!command) return command.error();
    command->pipes = true;

    auto curl = platform::start_process(*command);
    if (!curl) return curl.error();
    // On every failure after the start curl is ended and collected, so that no child is left
    // running or unreaped behind a failed fetch.
    auto abandon = [&curl](const Error& error) -> Result<Json> {
        (void)curl->terminate();
        (void)curl->wait();
        return error;
    };

    if (Status written = curl->write_input(input); !written) return abandon(written.error());
    // A curl reading "@-" waits for end of input, so without this close the read below could
    // block.
    curl->close_input();
    // Draining before `wait` matters: a child blocked on a full pipe would not exit.
    auto output = curl->read_output(kCurlMaxOutputBytes);
    if (!output) return abandon(output.error());
    auto exit_code = curl->wait();
    if (!exit_code) return exit_code.error();
    // Checked before parsing, so `{"a":1}` with exit code 22 still fails.
    if (*exit_code != 0) return Error::invalid_data("curl ended with exit code " + std::to_string(*exit_code));

    auto document = parse_json(*output);
    if (!document) return Error::invalid_data("curl's output is not one JSON document");
    return std::move(*document);
}

// Adds no arguments of its own, so limits and "-q" are up to the caller. A non-zero exit such as
// 22 comes back as a value, not an error.
Result<std::uint32_t> curl_download(const std::vector<std::string>& args, const std::string& working_directory) {
    auto command = curl_command(args);
    if (!command) return command.error();
    command->working_directory = working_directory;
    command->stderr_path = platform::curl_error_output();
    auto curl = platform::start_process(*command);
    if (!curl) return curl.error();
    return curl->wait();
}

}  // namespace malvora
