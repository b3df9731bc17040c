#include "tests/fake_curl.h"

#include <filesystem>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/random.h"
#include "platform/system_curl.h"
#include "platform/whole_file.h"

namespace malvora::test_support {

namespace {

namespace fs = std::filesystem;

// The variable that leads the launcher to curl. Wine gives every process its own SystemRoot,
// so there the fake goes where that one names.
#ifdef _WIN32
constexpr bool kSystemRootIsForced = true;
constexpr const char* kCurlVariable = "SystemRoot";
#else
constexpr bool kSystemRootIsForced = false;
constexpr const char* kCurlVariable = "PATH";
#endif

bool make_executable(const std::string& path) {
    std::error_code error;
    // The path is built from char8_t so that its bytes are taken as UTF-8 on every platform. The
    // add option keeps the permission bits already there.
    fs::permissions(fs::path(std::u8string(path.begin(), path.end())),
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add,
                    error);
    return !error;
}

// Puts the built fake at `target` unless an identical copy is there already. Another test
// process may be installing it or running it at the same moment: the copy goes to a
// sibling first and is renamed into place, and a failed rename is fine once the target holds
// the same bytes.
bool install_copy(const std::string& target) {
    auto fake = platform::read_file(executable_in(build_bin_directory(), "curl"));
    if (!fake) return false;
    for (int attempt = 0; attempt < 50; ++attempt) {
        auto present = platform::read_file(target);
        if (present && *present == *fake) return true;
        unsigned char bytes[8];
        (void)platform::fill_random(bytes, sizeof bytes);
        std::string suffix;
        for (unsigned char b : bytes) suffix += static_cast<char>('a' + (b % 26));
        const std::string part = target + "." + suffix + ".part";
        if (platform::write_file(part, *fake) && make_executable(part) && platform::replace_file(part, target))
            return true;
        (void)platform::remove_file(part);
        platform::sleep_ms(100);
    }
    return false;
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& set) {
    for (const auto& [name, value] : set) {
        // The old value must be read before the next line overwrites it. A variable that was unset
        // is saved as an empty optional, which makes the destructor remove it again.
        saved_.emplace(name, platform::get_environment_variable(name));
        (void)platform::set_environment_variable(name, value);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) (void)platform::set_environment_variable(name, value);
}

FakeCurl::FakeCurl() {
    std::string target;
    if (kSystemRootIsForced) {
        auto system_curl = platform::system_curl_path();
        if (system_curl) target = *system_curl;
    } else {
        bin_ = folder_.file("bin");
        (void)platform::create_directories(bin_);
        target = platform::join_path(bin_, "curl");
    }
    installed_ = !target.empty() && install_copy(target);
    script({});
}

void FakeCurl::script(const std::map<std::string, FakeCurlReply>& replies) const {
    Json document = Json::object();
    for (const auto& [url, reply] : replies) {
        // Body and exit code are always written; the other members appear only when set, since the
        // fake treats a missing one as off.
        Json entry = {{"body", reply.body}, {"exit", reply.exit_code}};
        if (!reply.body_file.empty()) entry["body_file"] = reply.body_file;
        if (!reply.stderr_text.empty()) entry["stderr"] = reply.stderr_text;
        if (reply.flood) entry["flood"] = true;
        if (reply.delay_ms > 0) entry["delay_ms"] = reply.delay_ms;
        document[url] = entry;
    }
    (void)platform::write_file(folder_.file("script.json"), to_compact_json(document));
}

std::map<std::string, std::string> FakeCurl::variables() const {
    std::map<std::string, std::string> out = {
        {"MALVORA_FAKE_CURL_SCRIPT", folder_.file("script.json")},
        {"MALVORA_FAKE_CURL_LOG", folder_.file("log.jsonl")},
    };
    // First on PATH, before the system's own curl; the rest of PATH (the fake opener) stays.
    if (!bin_.empty()) {
        const std::string path = platform::get_environment_variable("PATH").value_or("");
        out["PATH"] = path.empty() ? bin_ : bin_ + ":" + path;
    }
    return out;
}

std::map<std::string, std::optional<std::string>> FakeCurl::variables_for_this_process() const {
    return for_this_process(variables());
}

std::map<std::string, std::string> variables_without_curl(const TempDir& empty) {
    return {{kCurlVariable, empty.path()}};
}

std::map<std::string, std::optional<std::string>> for_this_process(
    const std::map<std::string, std::string>& variables) {
    std::map<std::string, std::optional<std::string>> out;
    for (const auto& [name, value] : variables) out[name] = value;
    return out;
}

std::vector<Json> FakeCurl::runs() const {
    std::vector<Json> out;
    auto text = platform::read_file(folder_.file("log.jsonl"));
    if (!text) return out;
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\n', start);
        // A last line without a newline still counts. For "{}\n{}\n" the starts are 0 and 3, and 6
        // ends the loop.
        if (end == std::string::npos) end = text->size();
        if (auto value = parse_json(std::string_view(*text).substr(start, end - start))) out.push_back(*value);
        start = end + 1;
    }
    return out;
}

}  // namespace malvora::test_support
