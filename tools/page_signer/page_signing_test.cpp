/*
 * Checks page signing at two levels: first by calling the key, version and document functions in
 * process, then by running the built page_signer executable and reading the files it leaves.
 * Signed documents from both levels go through parse_page_document, so the signer and the reader
 * have to agree on the format. The tool test is one chain in which each step uses the files of
 * earlier ones: the key file signs the page, and the public key printed with it verifies the
 * result.
 */
#include "tools/page_signer/page_signing.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/whole_file.h"
#include "tests/e2e.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace malvora {
namespace {

using page_signing::SigningKey;

// Holds what the tests rely on: a two-byte UTF-8 letter, a line feed that JSON must escape, the
// placeholder signing insists on, and the word "Hola" that the tool test alters later.
constexpr std::string_view kPage = "<p>Hola \xC3\xB1</p>\n<script>const native=/*NATIVE*/null;</script>";

TEST(PageSigning, KeyFileIsOwnerOnlyAndNeverOverwritten) {
    test_support::TempDir dir;
    const std::string path = dir.file("canal.key");
    auto public_key = page_signing::make_key_file(path);
    ASSERT_TRUE(public_key) << public_key.error().text();
    auto text = platform::read_file(path);
    ASSERT_TRUE(text);
    auto key = page_signing::read_key_file(path);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->public_key(), *public_key);
#ifndef _WIN32
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits from st_mode, leaving the permissions: read and write for
    // the owner, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
    auto again = page_signing::make_key_file(path);
    EXPECT_FALSE(again);
    auto after = platform::read_file(path);
    ASSERT_TRUE(after);
    // An error alone would not show that the first key survived; comparing the contents also
    // catches a file emptied before the call failed.
    EXPECT_EQ(*after, *text);
}

TEST(PageSigning, KeyFileTextIsTheSeed) {
    auto key = SigningKey::from_file_text(" 9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60\r\n");
    ASSERT_TRUE(key);
    // RFC 8032, test 1.
    const PagePublicKey expected_public = *page_signing::parse_public_key(
        "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    EXPECT_EQ(key->public_key(), expected_public);
    const PageSignature signature = key->sign("");
    // Ed25519 signatures are deterministic, so the same seed and message give these exact bytes on
    // every run.
    EXPECT_EQ(to_hex(signature.data(), signature.size()),
              "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    // The space and CR LF around the input are gone: the text is rebuilt from the seed, not kept
    // from what was read.
    EXPECT_EQ(key->file_text(), "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60\n");
    EXPECT_FALSE(SigningKey::from_file_text("9d61"));
    EXPECT_FALSE(SigningKey::from_file_text(std::string(64, 'z')));
}

TEST(PageSigning, VersionIsReadAsTheLauncherReadsIt) {
    // 18446744073709551615 is the largest 64-bit value; one more must be refused, not wrapped
    // round to 0.
    const struct {
        const char* text;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {"500", 500}, {"18446744073709551615", 18446744073709551615u}, {"499", std::nullopt},
        {"0501", std::nullopt}, {"+501", std::nullopt}, {"501.0", std::nullopt}, {"1e3", std::nullopt},
        {"18446744073709551616", std::nullopt}, {"", std::nullopt}, {"-501", std::nullopt}, {" 501", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(page_signing::parse_version(c.text), c.expected);
    }
}

TEST(PageSigning, SignedDocumentIsCompactSortedAndVerifies) {
    const SigningKey key = SigningKey::generate();
    auto document = page_signing::sign_page_document(kPage, 777, key);
    ASSERT_TRUE(document) << document.error().text();
    EXPECT_EQ(document->rfind("{\"html\":", 0), 0u);
    EXPECT_NE(document->find("\",\"sig\":\""), std::string::npos);
    // The expected tail is 15 characters long, so this pins the version as an unquoted number and
    // the last member.
    EXPECT_EQ(document->substr(document->size() - 15), ",\"version\":777}");
    auto verified = parse_page_document(*document, key.public_key());
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->version, 777u);
    EXPECT_EQ(verified->html, kPage);
    EXPECT_FALSE(parse_page_document(*document, SigningKey::generate().public_key()));
}

TEST(PageSigning, RefusesWhatTheLauncherWouldReject) {
    const SigningKey key = SigningKey::generate();
    EXPECT_FALSE(page_signing::sign_page_document("<p>no placeholder</p>", 501, key));
    // The placeholder is present here, so only the byte FF, which never occurs in UTF-8, can cause
    // the refusal.
    EXPECT_FALSE(page_signing::sign_page_document("/*NATIVE*/null \xFF", 501, key));
    EXPECT_FALSE(page_signing::sign_page_document(kPage, 499, key));
    // Control characters take six bytes each in JSON: small html, too large a document.
    std::string html(kPage);
    // The 100,000 added bytes become 600,000 once escaped, past the 500,000 limit although the
    // html itself is far below it.
    html.append(100000, '\x01');
    EXPECT_FALSE(page_signing::sign_page_document(html, 501, key));
}

// The tool itself: make a key, sign a page, verify it against the printed public key.
TEST(PageSignerTool, MakeKeySignVerify) {
    test_support::TempDir dir;
    const std::string tool = test_support::executable_in(test_support::build_bin_directory(), "page_signer");
    auto run = [&](std::vector<std::string> args, const std::string& out) -> std::uint32_t {
        platform::ProcessSpec command;
        command.program = tool;
        command.args = std::move(args);
        command.stdout_path = dir.file(out);
        command.stderr_path = dir.file("stderr.txt");
        auto process = platform::start_process(command);
        // EXPECT is used because a failing ASSERT returns without a value, which a lambda
        // returning a number cannot do; 255 then stands for a tool that could not be run.
        EXPECT_TRUE(process);
        if (!process) return 255;
        auto code = process->wait();
        EXPECT_TRUE(code);
        return code ? *code : 255;
    };
    ASSERT_TRUE(platform::write_file(dir.file("page.html"), kPage));
    const std::string secret = dir.file("canal.key");
    ASSERT_EQ(run({"make-key", secret}, "public.txt"), 0u);
    auto public_text = platform::read_file(dir.file("public.txt"));
    ASSERT_TRUE(public_text);
    // One line: the key's 64 digits and the line end (CR LF on a Windows console).
    ASSERT_GE(public_text->size(), 65u);
    // Searching from index 64 finds nothing but line-end characters after the digits, which
    // accepts LF and CR LF alike.
    EXPECT_EQ(public_text->find_first_not_of("\r\n", 64), std::string::npos);
    const std::string public_hex = public_text->substr(0, 64);
    EXPECT_EQ(run({"make-key", secret}, "again.txt"), 1u);

    ASSERT_EQ(run({"sign", secret, dir.file("page.html"), "612", dir.file("inicio.json")}, "sign.txt"), 0u);
    auto document = platform::read_file(dir.file("inicio.json"));
    ASSERT_TRUE(document);
    auto key = page_signing::parse_public_key(public_hex);
    ASSERT_TRUE(key);
    auto verified = parse_page_document(*document, *key);
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->version, 612u);
    EXPECT_EQ(verified->html, kPage);

    EXPECT_EQ(run({"verify", public_hex, dir.file("inicio.json")}, "verdict.txt"), 0u);
    EXPECT_EQ(platform::read_file(dir.file("verdict.txt")).value().rfind("valid: version 612", 0), 0u);

    std::string tampered = *document;
    // The replacement has the same length and leaves the JSON well formed and the placeholder
    // intact, so it is the signature that no longer matches.
    tampered.replace(tampered.find("Hola"), 4, "Hol4");
    ASSERT_TRUE(platform::write_file(dir.file("tampered.json"), tampered));
    EXPECT_EQ(run({"verify", public_hex, dir.file("tampered.json")}, "verdict.txt"), 1u);
    EXPECT_EQ(platform::read_file(dir.file("verdict.txt")).value().rfind("rejected:", 0), 0u);

    // The leading zero makes the version invalid, and the refusal must come without leaving an
    // output file behind.
    EXPECT_EQ(run({"sign", secret, dir.file("page.html"), "0612", dir.file("bad.json")}, "sign.txt"), 1u);
    EXPECT_FALSE(platform::file_exists(dir.file("bad.json")));
    // A malformed key or missing arguments end with 2, which keeps wrong usage apart from the 1 of
    // a rejected document.
    EXPECT_EQ(run({"verify", "abc", dir.file("inicio.json")}, "verdict.txt"), 2u);
    EXPECT_EQ(run({"sign"}, "usage.txt"), 2u);
}

}  // namespace
}  // namespace malvora
