// A stand-in for the system curl, for tests; built as curl (curl.exe on Windows) and installed
// where the launcher looks for the system's (see tests/fake_curl.h). One installed copy serves
// every test, so what it does comes from the environment of each run:
//   MALVORA_FAKE_CURL_LOG     file to which one line per run is appended, a JSON object
//                             {"args":[...],"cwd":"...","stdin":"..."}
//   MALVORA_FAKE_CURL_SCRIPT  JSON file that says what to answer for each URL (the last
//                             argument that begins with "https://"), the key "*" for any URL
//                             without an entry of its own:
//                               {"<url>": {"body": text, "body_file": path, "stderr": text,
//                                          "flood": bool, "delay_ms": n, "exit": n}}
//                             "body" (or the bytes of "body_file") is the response; "stderr" is
//                             written to standard error first; "flood" writes spaces to standard
//                             output without end (64 MiB at most) instead, announcing no size;
//                             "delay_ms" waits before answering (at most a minute); "exit" is the
//                             exit code (default 0).
//                             No script or no entry: exit code 7 (could not connect), no output.
// Like curl, it reads its standard input to the end when an argument says so ("@-" as in
// --data-binary @-, or "-" after --config or -K), before anything else; the log holds it.
// With "-o PATH" (or "--output PATH") the response goes to PATH, relative to the working
// directory, instead of standard output (the file is written even when the body is empty).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/new_files.h"
#include "platform/process.h"
#include "platform/whole_file.h"

using namespace malvora;

namespace {

constexpr std::size_t kMaxInputBytes = 64u << 20;
constexpr std::size_t kMaxFloodBytes = 64u << 20;

std::string env(const char* name) { return platform::get_environment_variable(name).value_or(""); }

bool reads_standard_input(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "@-") return true;
        if ((args[i] == "--config" || args[i] == "-K") && i + 1 < args.size() && args[i + 1] == "-") return true;
    }
    return false;
}

// Appends one line to the log. Runs may end at the same moment, so a lock file made with
// create-new keeps the appends apart (waited for at most ten seconds).
void append_to_log(const std::string& log, const std::string& line) {
    const std::string lock = log + ".lock";
    bool locked = false;
    for (int i = 0; i < 2000 && !locked; ++i) {
        locked = platform::create_new_file(lock, "").ok();
        if (!locked) platform::sleep_ms(5);
    }
    auto old = platform::read_file(log);
    (void)platform::write_file(log, (old ? *old : std::string()) + line + "\n");
    if (locked) (void)platform::remove_file(lock);
}

// The script, of any size (a body may be larger than a settings file); {} when unreadable.
Json read_script(const std::string& path) {
    auto bytes = platform::read_file(path);
    if (!bytes) return Json::object();
    auto value = parse_json(*bytes);
    return value && value->is_object() ? std::move(*value) : Json::object();
}

unsigned number(const Json& entry, const char* key, unsigned fallback) {
    const auto member = entry.find(key);
    return member != entry.end() && member->is_number_unsigned() ? member->get<unsigned>() : fallback;
}

std::string text_member(const Json& entry, const char* key) {
    const auto member = entry.find(key);
    return member != entry.end() && member->is_string() ? member->get<std::string>() : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> all = platform::process_arguments(argc, argv);
    const std::vector<std::string> args(all.begin() + (all.empty() ? 0 : 1), all.end());

    std::string input;
    if (reads_standard_input(args)) {
        auto read = platform::read_standard_input(kMaxInputBytes);
        if (read) input = std::move(*read);
    }

    std::string url;
    std::string output_file;  // empty: standard output
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].rfind("https://", 0) == 0) url = args[i];
        if ((args[i] == "-o" || args[i] == "--output") && i + 1 < args.size()) output_file = args[i + 1];
    }

    if (const std::string log = env("MALVORA_FAKE_CURL_LOG"); !log.empty()) {
        const std::u8string cwd = std::filesystem::current_path().u8string();
        const Json record = {{"args", args}, {"cwd", std::string(cwd.begin(), cwd.end())}, {"stdin", input}};
        append_to_log(log, to_compact_json(record));
    }

    const Json script = read_script(env("MALVORA_FAKE_CURL_SCRIPT"));
    Json entry;
    if (script.contains(url)) entry = script[url];
    else if (script.contains("*")) entry = script["*"];
    if (!entry.is_object()) return 7;

    if (const unsigned delay = number(entry, "delay_ms", 0); delay > 0) platform::sleep_ms(std::min(delay, 60000u));
    if (const std::string text = text_member(entry, "stderr"); !text.empty()) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
    if (entry.contains("flood") && entry["flood"] == true) {
        const std::string chunk(65536, ' ');
        for (std::size_t sent = 0; sent < kMaxFloodBytes && platform::write_standard_output(chunk); sent += chunk.size()) {
        }
    } else {
        std::string body = text_member(entry, "body");
        if (const std::string file = text_member(entry, "body_file"); !file.empty()) {
            auto bytes = platform::read_file(file);
            if (bytes) body = std::move(*bytes);
        }
        if (!output_file.empty()) (void)platform::write_file(output_file, body);
        else if (!body.empty()) (void)platform::write_standard_output(body);
    }
    return static_cast<int>(number(entry, "exit", 0));
}
