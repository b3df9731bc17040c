#include "updates/check_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/whole_file.h"
#include "tests/fake_curl.h"
#include "tests/test_channel.h"
#include "updates/channel_status.h"
#include "updates/update_service.h"

namespace malvora {
namespace {

using test_support::FakeCurl;
using test_support::FakeCurlReply;
using test_support::ScopedEnvironment;
using test_support::TempDir;
using test_support::TestChannelKey;
using test_support::document_from_parts;
using test_support::json_string;
using test_support::page_of_size;

const std::string kAddress = "https://canal.example/canal/inicio.json";

// Carries the placeholder because a document without it is rejected even when its signature is
// good. The marker makes pages tell apart.
std::string page(const std::string& marker) { return "<p>" + marker + "</p><script>/*NATIVE*/null</script>"; }

// A profile, an installation directory and a fake curl that answers the channel address.
struct ChannelFixture {
    TempDir profile;
    TempDir installation;
    FakeCurl curl;
    TestChannelKey key;
    Profile names{profile.path()};
    std::string stored = profile.file("portada.json");
    std::string download = profile.file("update.part");  // the fixed name of earlier versions

    // The downloads curl was handed that are still in the profile.
    std::vector<std::string> downloads_left() const {
        std::vector<std::string> left;
        auto names = platform::list_directory(profile.path());
        for (const std::string& name : names ? *names : std::vector<std::string>())
            if (name.rfind("update.", 0) == 0 && name.size() > 5 && name.substr(name.size() - 5) == ".part")
                left.push_back(name);
        return left;
    }

    void answer(const FakeCurlReply& reply) const { curl.script({{kAddress, reply}}); }
    Result<std::string_view> check() const {
        ScopedEnvironment environment(curl.variables_for_this_process());
        return check_channel(installation.path(), names, kAddress, key.public_key());
    }
};

// Turns a file that cannot be read into an empty optional, so one comparison covers both the
// content and the absence of a file.
std::optional<std::string> file_text(const std::string& path) {
    auto text = platform::read_file(path);
    if (!text) return std::nullopt;
    return *text;
}

// The texts are spelled out again here, byte for byte, so that a changed constant fails instead of
// being compared with itself.
TEST(CheckChannel, StatusTextsAreTheSystemsOwn) {
    EXPECT_EQ(channel_status::kVerified, "Canal verificado");
    EXPECT_EQ(channel_status::kRejected, "Actualizaci\xC3\xB3n rechazada");
    EXPECT_EQ(channel_status::kNoConnection, "Sin conexi\xC3\xB3n al canal");
    EXPECT_EQ(channel_status::kCheckFailed, "No se pudo comprobar");
    EXPECT_EQ(channel_status::kNotConfigured, "Canal sin configurar");
    EXPECT_EQ(channel_status::kChecking, "Buscando novedades\xE2\x80\xA6");
}

TEST(CheckChannel, RunsCurlInDownloadModeInTheInstallationDirectory) {
    ChannelFixture f;
    ASSERT_TRUE(f.curl.installed());
    f.answer({.body = f.key.document(600, page("nueva"))});
    auto status = f.check();
    ASSERT_TRUE(status) << status.error().text();
    ASSERT_TRUE(f.check());
    const auto runs = f.curl.runs();
    ASSERT_EQ(runs.size(), 2u);
    std::vector<std::string> outputs;
    for (const auto& run : runs) {
        auto args = run["args"].get<std::vector<std::string>>();
        ASSERT_EQ(args.size(), 11u);
        outputs.push_back(args[9]);
        args[9] = "OUTPUT";
        const std::vector<std::string> expected = {"-q", "-fsS", "--max-time", "15", "--max-filesize", "500000",
                                                   "--proto", "=https", "-o", "OUTPUT", kAddress};
        EXPECT_EQ(args, expected);
        EXPECT_EQ(std::filesystem::equivalent(std::filesystem::u8path(run["cwd"].get<std::string>()),
                                              std::filesystem::u8path(f.installation.path())),
                  true);
    }
    // curl follows a link at its output's name: each run gets a fresh name of its own in the
    // profile, one nobody could have known (and put a link at) beforehand.
    const std::regex fresh("update\\.[0-9a-f]{16}\\.part");
    for (const std::string& output : outputs) {
        EXPECT_EQ(platform::parent_path(output), f.profile.path());
        EXPECT_TRUE(std::regex_match(output.substr(output.find_last_of("/\\") + 1), fresh)) << output;
    }
    EXPECT_NE(outputs[0], outputs[1]);
    EXPECT_TRUE(f.downloads_left().empty());
}

// A signed document of exactly `size` bytes.
std::string document_of_exactly(const TestChannelKey& key, std::uint64_t version, std::size_t size) {
    // Measures what the JSON wrapping and signature add to the html, then shortens the page by
    // that much. With 150 bytes of overhead, a size of 500,000 needs a page of 499,850. This holds
    // only while the wrapping costs the same for both pages, so page_of_size must not yield text
    // whose escaping differs between them.
    const std::size_t overhead = key.document(version, page_of_size(size)).size() - size;
    return key.document(version, page_of_size(size - overhead));
}

TEST(CheckChannel, InstallsOnlyAVerifiedNewerDocument) {
    const TestChannelKey other;
    struct Case {
        const char* name;
        std::optional<std::uint64_t> stored_version;  // a verified portada.json before the check
        std::function<std::string(const TestChannelKey&)> body;
        unsigned exit_code;
        std::string_view status;
        bool installed;
    };
    const std::string big_page = page_of_size(kMaxPageDocumentBytes);
    const Case cases[] = {
        {"newer, nothing stored", std::nullopt, [](auto& k) { return k.document(501, page("n")); }, 0,
         channel_status::kVerified, true},
        {"newer than stored", 700, [](auto& k) { return k.document(701, page("n")); }, 0, channel_status::kVerified,
         true},
        {"equal", 700, [](auto& k) { return k.document(700, page("n")); }, 0, channel_status::kVerified, false},
        {"older", 700, [](auto& k) { return k.document(699, page("n")); }, 0, channel_status::kVerified, false},
        {"version 501.0", std::nullopt,
         [](auto& k) { return document_from_parts("501.0", json_string(page("n")), k.sign_page_hex(501, page("n"))); },
         0, channel_status::kRejected, false},
        {"version string", 700,
         [](auto& k) { return document_from_parts("\"801\"", json_string(page("n")), k.sign_page_hex(801, page("n"))); },
         0, channel_status::kRejected, false},
        {"another key", 700, [&](auto&) { return other.document(801, page("n")); }, 0, channel_status::kRejected,
         false},
        {"no placeholder", 700, [](auto& k) { return k.document(801, "<p>n</p>"); }, 0, channel_status::kRejected,
         false},
        {"not JSON", 700, [](auto&) { return std::string("<html>502 Bad Gateway</html>"); }, 0,
         channel_status::kRejected, false},
        {"empty", 700, [](auto&) { return std::string(); }, 0, channel_status::kRejected, false},
        // curl's limit only holds when the size is announced: a longer reply without a length
        // (chunked) is written out whole, a downloaded file that is no page document.
        {"written past the limit", 700, [&](auto& k) { return k.document(801, big_page); }, 0,
         channel_status::kRejected, false},
        {"exactly the limit", 700, [&](auto& k) { return document_of_exactly(k, 801, kMaxPageDocumentBytes); }, 0,
         channel_status::kVerified, true},
        {"HTTP error", 700, [](auto& k) { return k.document(801, page("n")); }, 22, channel_status::kNoConnection,
         false},
        {"no connection", std::nullopt, [](auto&) { return std::string(); }, 7, channel_status::kNoConnection, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelFixture f;
        ASSERT_TRUE(f.curl.installed());
        std::optional<std::string> before;
        if (c.stored_version) {
            before = f.key.document(*c.stored_version, page("guardada"));
            ASSERT_TRUE(platform::write_file(f.stored, *before));
        }
        const std::string body = c.body(f.key);
        f.answer({.body = body, .exit_code = c.exit_code});
        auto status = f.check();
        ASSERT_TRUE(status) << status.error().text();
        EXPECT_EQ(*status, c.status);
        EXPECT_EQ(file_text(f.stored), c.installed ? std::optional<std::string>(body) : before);
        // Nothing curl wrote stays, whether it ended well or not.
        EXPECT_EQ(f.downloads_left(), std::vector<std::string>()) << c.name;
    }
}

// The stored signature was made for a different html, so the claimed version 900 must not count.
// If it did, 600 would look older and the damaged file would stay for good.
TEST(CheckChannel, StoredDocumentThatStoppedVerifyingCountsAsTheBuiltInPage) {
    ChannelFixture f;
    ASSERT_TRUE(f.curl.installed());
    // Damaged by hand after it was installed at 900: the channel's 600 is newer than 500.
    const std::string damaged = document_from_parts("900", json_string(page("x")), f.key.sign_page_hex(900, page("y")));
    ASSERT_TRUE(platform::write_file(f.stored, damaged));
    const std::string body = f.key.document(600, page("n"));
    f.answer({.body = body});
    auto status = f.check();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, channel_status::kVerified);
    EXPECT_EQ(file_text(f.stored), body);
}

TEST(CheckChannel, LeftoverDownloadIsNeverTakenForThisRunsOwn) {
    ChannelFixture f;
    ASSERT_TRUE(f.curl.installed());
    // A verified newer document left by an earlier run must not be taken for this run's.
    ASSERT_TRUE(platform::write_file(f.download, f.key.document(990, page("vieja"))));
    f.answer({.exit_code = 7});
    auto status = f.check();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, channel_status::kNoConnection);
    EXPECT_FALSE(platform::file_exists(f.stored));
}

TEST(CheckChannel, MissingCurlIsAnError) {
    ChannelFixture f;
    TempDir empty;
    ScopedEnvironment environment(test_support::for_this_process(test_support::variables_without_curl(empty)));
    auto status = check_channel(f.installation.path(), f.names, kAddress, f.key.public_key());
    EXPECT_FALSE(status);
    EXPECT_FALSE(platform::file_exists(f.stored));
}

// Requests reading portada.json over and over while checks install newer documents, the
// first install while a request holds the file open for a moment (Windows refuses to rename
// over an open file, even one shared for delete, so the install waits it out): every install
// succeeds, and every read is one whole document, the old one or a new one.
TEST(CheckChannel, InstallWhileThePageIsReadGivesOldOrNewNeverAMix) {
    ChannelFixture f;
    ASSERT_TRUE(f.curl.installed());
    auto html_for = [](std::uint64_t version) { return page_of_size(200000, static_cast<char>('a' + version % 20)); };
    ASSERT_TRUE(platform::write_file(f.stored, f.key.document(700, html_for(700))));

    // Set before the reader starts: no thread reads the environment while it changes.
    ScopedEnvironment environment(f.curl.variables_for_this_process());
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, mixed{0};
    std::thread reader([&] {
        for (int i = 0; i < 100000 && !done; ++i) {
            const CurrentPage current = load_current_page(f.names, f.key.public_key());
            if (current.revision < 700 || std::string(current.html()) != html_for(current.revision)) ++mixed;
            ++reads;
        }
    });
    auto held = platform::FileReader::open(f.stored);
    ASSERT_TRUE(held);
    std::thread holder([&held] {
        platform::sleep_ms(200);
        held->close();
    });
    for (std::uint64_t version = 701; version <= 705; ++version) {
        f.answer({.body = f.key.document(version, html_for(version))});
        auto status = check_channel(f.installation.path(), f.names, kAddress, f.key.public_key());
        ASSERT_TRUE(status) << status.error().text();
        EXPECT_EQ(*status, channel_status::kVerified);
        EXPECT_EQ(load_current_page(f.names, f.key.public_key()).revision, version);
    }
    holder.join();
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(mixed.load(), 0);
}

TEST(UpdateService, UnconfiguredChannelWritesItsStatusAndRunsNoCheck) {
    TempDir profile;
    TempDir installation;
    FakeCurl curl;
    ScopedEnvironment environment(curl.variables_for_this_process());
    curl.script({{"*", {.body = "x"}}});
    const std::string status = profile.file("estado.txt");
    ASSERT_TRUE(platform::write_file(status, "Canal verificado"));  // an earlier run's
    for (const char* canal : {"", "https://otro.example/inicio.json\n"}) {
        ASSERT_TRUE(platform::write_file(installation.file("canal.txt"), canal));
        start_update_service(installation.path(), Profile(profile.path()));
        EXPECT_EQ(file_text(status), std::optional<std::string>("Canal sin configurar"));
    }
    EXPECT_TRUE(curl.runs().empty());
}

}  // namespace
}  // namespace malvora
