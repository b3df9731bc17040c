#include "tests/trap_files.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/json.h"
#include "base/text.h"
#include "google/client_config.h"
#include "home_server/native_state.h"
#include "integrity/verify.h"
#include "launcher/single_instance.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sha256.h"
#include "profile/settings_file.h"
#include "tests/e2e.h"
#include "tests/test_channel.h"
#include "updates/channel.h"
#include "updates/page_document.h"

namespace malvora {
namespace {

using test_support::TrapFile;
using test_support::TempDir;

// The digest is computed in the order start, update, finish, and its text form serves as a
// manifest entry for the installation check.
std::string sha256_hex(const std::string& bytes) {
    auto digest = platform::Sha256::start().value();
    EXPECT_TRUE(digest.update(bytes.data(), bytes.size()));
    const auto value = digest.finish().value();
    return to_hex(value.data(), value.size());
}

// One reader of the program: the file it reads in a folder, the most it takes, a content it
// accepts, and whether it reads the folder's file as the valid content or as absent.
struct Reader {
    const char* name;
    const char* file;
    std::size_t limit;
    std::string valid;
    std::function<bool(const TempDir&)> reads_valid;
};

TEST(TrapFiles, EveryReaderTakesAPipeADeviceOrAnOversizedOrEndlessFileForAbsent) {
    const test_support::TestChannelKey key;
    const std::string page = key.document(kBuiltinPageRevision + 1, test_support::page_of_size(200));
    const std::string client = R"({"installed":{"client_id":"1-a.apps.googleusercontent.com","client_secret":"s"}})";
    const std::string channel(default_channel_address());
    const Reader readers[] = {
        {"settings file", "machine.json", kMaxSettingsFileBytes, R"({"shield":false})",
         [](const TempDir& dir) { return read_json_object(dir.file("machine.json")).contains("shield"); }},
        {"Google client", "google-oauth.json", kMaxSettingsFileBytes, client,
         [](const TempDir& dir) { return load_google_client(dir.path()).has_value(); }},
        {"channel address", "canal.txt", 4096, channel,
         [](const TempDir& dir) { return configured_channel(dir.path()).has_value(); }},
        {"channel status", "estado.txt", 4096, "Canal verificado",
         [](const TempDir& dir) { return read_channel_status(Profile(dir.path())) != "Sin canal"; }},
        {"page document", "portada.json", kMaxPageDocumentBytes, page,
         [&key](const TempDir& dir) { return load_page_document(dir.file("portada.json"), key.public_key()).has_value(); }},
        {"engine's process id", "ventana", 11, "+4294967295",
         [](const TempDir& dir) { return read_engine_process_id(Profile(dir.path())).has_value(); }},
        {"installation check", "canal.txt", channel.size(), channel,
         [&channel](const TempDir& dir) {
             const std::uint64_t sizes[] = {channel.size()};
             return bool(verify_against_manifest(dir.path(), sha256_hex(channel) + " canal.txt\n", sizes));
         }},
    };
    for (const Reader& reader : readers) {
        {
            TempDir dir;
            ASSERT_TRUE(platform::write_file(dir.file(reader.file), reader.valid));
            EXPECT_TRUE(reader.reads_valid(dir)) << reader.name;  // the content itself is fine
        }
        std::vector<TrapFile> kinds = test_support::trap_files_here();
        for (const TrapFile kind : test_support::endless_regular_files_here()) kinds.push_back(kind);
        for (const TrapFile kind : kinds) {
            SCOPED_TRACE(std::string(reader.name) + ", " + test_support::trap_file_name(kind));
            TempDir dir;
            const std::string path = dir.file(reader.file);
            ASSERT_TRUE(test_support::make_trap_file(path, kind, reader.limit, reader.valid));
            bool valid = true;
            EXPECT_TRUE(test_support::returns_in_time([&] { valid = reader.reads_valid(dir); }, {path}));
            EXPECT_FALSE(valid);
        }
    }
}

#ifndef _WIN32
// The helper itself: a reader or a writer that does wait on the pipe (the shell's, which
// opens without O_NONBLOCK) is released, and reported as not having returned in time.
TEST(TrapFiles, AReaderOrAWriterStuckOnThePipeIsReleased) {
    const char* const stuck[] = {
        "exec cat \"$1\" >/dev/null",                     // a reader, waiting in its open
        "echo x > \"$1\"",                                // a writer, waiting in its open
        "head -c 1000000 /dev/zero > \"$1\"",             // a writer of more than the pipe holds
        "cat \"$1\" >/dev/null && echo x > \"$1\"",       // one after the other
    };
    for (const char* script : stuck) {
        SCOPED_TRACE(script);
        TempDir dir;
        const std::string pipe = dir.file("pipe");
        ASSERT_TRUE(test_support::make_trap_file(pipe, TrapFile::pipe, 0));
        Result<std::uint32_t> code = Error::invalid_data("not run");
        EXPECT_FALSE(test_support::returns_in_time(
            [&] {
                platform::ProcessSpec shell;
                shell.program = "/bin/sh";
                shell.args = {"-c", script, "sh", pipe};
                auto started = platform::start_process(shell);
                code = started ? started->wait() : Result<std::uint32_t>(started.error());
            },
            {pipe}, std::chrono::seconds(1)));
        ASSERT_TRUE(code) << code.error().text();
        EXPECT_EQ(*code, 0u);  // it went on, as it would once a partner came
    }
}
#endif

}  // namespace
}  // namespace malvora
