#include "integrity/verify.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/text.h"
#include "integrity/manifest.h"
#include "platform/files.h"
#include "tests/e2e.h"
#include "tests/trap_files.h"

namespace malvora {
namespace {

using test_support::TempDir;

// Hashes the whole string in one call, while the check feeds the file through its buffer in
// pieces. Equal digests therefore also show that piece boundaries do not affect the result. The 32
// digest bytes become 64 digits.
std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return to_hex(digest, sizeof digest);
}

// The path is kept in the manifest's spelling; native() turns it into a path on disk.
struct File {
    std::string path;  // relative, '/' separators
    std::string content;
};

// Files whose sizes sit on both sides of the 8 KiB read piece, one in a subfolder.
const std::vector<File> kFiles = {
    {"canal.txt", "https://example.test/canal\n"},
    {"empty.dat", ""},
    {"chromium/exact.pak", std::string(8192, 'e')},
    {"chromium/one-more.pak", std::string(8193, 'o')},
    {"chromium/locales/af.pak", std::string(3 * 8192 + 17, '\xA5')},
};

// Writes one line per file in list order, so the first line belongs to canal.txt: digits at
// positions 0 to 63, a space at 64, and the path from 65. The tests that edit the text rely on
// these positions.
std::string manifest_of(const std::vector<File>& files, const char* line_end = "\n") {
    std::string manifest;
    for (const auto& f : files) manifest += sha256_hex(f.content) + " " + f.path + line_end;
    return manifest;
}

std::vector<std::uint64_t> sizes_of(const std::vector<File>& files) {
    std::vector<std::uint64_t> sizes;
    for (const auto& f : files) sizes.push_back(f.content.size());
    return sizes;
}

const std::vector<std::uint64_t> kSizes = sizes_of(kFiles);

class VerifyAgainstManifest : public ::testing::Test {
protected:
    // Also called by hand between damage cases, so it has to work on a tree that already exists:
    // directories may be there already, and files are written again with their original content.
    void SetUp() override {
        for (const auto& f : kFiles) {
            const std::string path = native(f.path);
            // The parent folders must exist before the write; chromium/locales/af.pak needs two
            // levels.
            ASSERT_TRUE(platform::create_directories(platform::parent_path(path)));
            ASSERT_TRUE(platform::write_file(path, f.content));
        }
    }
    // Splits at each '/' and joins the pieces with the platform's separator. For
    // "chromium/locales/af.pak" the slashes are at 8 and 16, giving three pieces. The last search
    // finds nothing, so the end is clamped to the length, 23, and the next start, 24, ends the
    // loop.
    std::string native(const std::string& relative) const {
        std::string path = dir.path();
        std::size_t at = 0;
        while (at <= relative.size()) {
            const std::size_t slash = std::min(relative.find('/', at), relative.size());
            path = platform::join_path(path, relative.substr(at, slash - at));
            at = slash + 1;
        }
        return path;
    }
    TempDir dir;
};

TEST_F(VerifyAgainstManifest, IntactFilesPassInEveryManifestForm) {
    const std::string plain = manifest_of(kFiles);
    const std::string forms[] = {
        plain,
        manifest_of(kFiles, "\r\n"),           // a carriage return before the line feed is dropped
        plain.substr(0, plain.size() - 1),     // the last line without its line feed still counts
    };
    for (const auto& manifest : forms) EXPECT_TRUE(verify_against_manifest(dir.path(), manifest, kSizes));
}

TEST_F(VerifyAgainstManifest, ExtraFilesAreIgnored) {
    ASSERT_TRUE(platform::write_file(native("chromium/extra.dll"), "x"));
    ASSERT_TRUE(platform::write_file(native("google-oauth.json"), "{}"));
    EXPECT_TRUE(verify_against_manifest(dir.path(), manifest_of(kFiles), kSizes));
}

TEST_F(VerifyAgainstManifest, EachDamageFailsTheCheck) {
    struct Case {
        const char* what;
        std::string file;                        // the file to damage
        std::string replacement;                 // its new content
        bool remove = false;                     // delete it instead
        bool directory = false;                  // replace it by a directory of the same name
    };
    const Case cases[] = {
        {"first byte of the first file", "canal.txt", "Https://example.test/canal\n"},
        {"last byte past the first piece", "chromium/one-more.pak", std::string(8192, 'o') + "p"},
        {"one byte more", "chromium/exact.pak", std::string(8193, 'e')},
        {"one byte less", "chromium/exact.pak", std::string(8191, 'e')},
        {"content in an empty file", "empty.dat", "\n"},
        {"missing locale", "chromium/locales/af.pak", "", true},
        {"a directory in place of the file", "chromium/exact.pak", "", true, true},
    };
    for (const auto& c : cases) {
        SetUp();  // every case starts from the intact tree
        const std::string path = native(c.file);
        if (c.remove || c.directory) {
            ASSERT_TRUE(platform::remove_file(path)) << c.what;
            if (c.directory) {
                ASSERT_TRUE(platform::create_directories(path)) << c.what;
            }
        } else {
            ASSERT_TRUE(platform::write_file(path, c.replacement)) << c.what;
        }
        EXPECT_FALSE(verify_against_manifest(dir.path(), manifest_of(kFiles), kSizes)) << c.what;
        if (c.directory) {
            std::error_code ignored;
            std::filesystem::remove(std::filesystem::path(std::u8string(path.begin(), path.end())), ignored);
        }
    }
}

TEST_F(VerifyAgainstManifest, DigestsCompareExactly) {
    std::string upper = manifest_of({kFiles[0]});
    for (std::size_t i = 0; i < 64; ++i) upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    const std::string good = manifest_of({kFiles[0]});
    const std::string manifests[] = {
        upper,                                   // uppercase digits never match
        good.substr(1),                          // a digit short
        "0" + good,                              // a digit more
        "no-space-on-this-line\n",
    };
    for (const auto& m : manifests) EXPECT_FALSE(verify_against_manifest(dir.path(), m, kSizes)) << m;
}

// Each line needs its file's size: a manifest longer than its sizes fails at the first line
// without one, after checking the lines before it.
TEST_F(VerifyAgainstManifest, LineWithoutASizeFails) {
    const std::vector<std::uint64_t> short_sizes(kSizes.begin(), kSizes.end() - 1);
    const Status result = verify_against_manifest(dir.path(), manifest_of(kFiles), short_sizes);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::InvalidData);
    EXPECT_TRUE(verify_against_manifest(dir.path(), manifest_of({kFiles[0]}), short_sizes));
}

// A file larger than its size fails once one byte past the size has been read, however large
// the file is or whatever size the file system reports for it: a sparse file of 64 GiB, and on
// Linux a link to /proc/self/pagemap, whose reads never end.
TEST_F(VerifyAgainstManifest, FileWithoutEndFailsAtOnce) {
    for (const test_support::TrapFile kind : test_support::endless_regular_files_here()) {
        SCOPED_TRACE(test_support::trap_file_name(kind));
        SetUp();
        const std::string path = native("chromium/exact.pak");
        ASSERT_TRUE(platform::remove_file(path));
        ASSERT_TRUE(test_support::make_trap_file(path, kind, 0, kFiles[2].content));
        Status result;
        ASSERT_TRUE(test_support::returns_in_time(
            [&] { result = verify_against_manifest(dir.path(), manifest_of(kFiles), kSizes); }));
        // The byte past the size, or a read the file refuses (pagemap takes only whole entries).
        EXPECT_FALSE(result);
        ASSERT_TRUE(platform::remove_file(path));
    }
}

// The first failure ends the check: a mismatch in the first file is reported as such even
// when a later file is missing too.
TEST_F(VerifyAgainstManifest, StopsAtTheFirstFailure) {
    ASSERT_TRUE(platform::write_file(native("canal.txt"), "changed"));
    ASSERT_TRUE(platform::remove_file(native("chromium/locales/af.pak")));
    const Status result = verify_against_manifest(dir.path(), manifest_of(kFiles), kSizes);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::InvalidData) << result.error().text();
}

// The built-in manifest lists the installation's files in their fixed order, one digest each.
TEST(IntegrityManifest, ListsTheInstallationInOrder) {
    std::vector<std::string> expected = {"canal.txt", "eco.json", "hosts.txt"};
    const std::string engine = platform::executable_file_name("MalvoraWeb");
    for (const std::string name : {"CREDITS.html", "MalvoraWeb.dll", engine.c_str(), "LICENSE.txt",
                                   "chrome_100_percent.pak", "chrome_200_percent.pak", "chrome_elf.dll",
                                   "d3dcompiler_47.dll", "dxcompiler.dll", "icudtl.dat", "libcef.dll"})
        expected.push_back("chromium/" + name);
    const char* locales[] = {"af", "am", "ar", "bg", "bn", "ca", "cs", "da", "de", "el", "en-GB", "en-US", "es-419",
                             "es", "et", "fa", "fi", "fil", "fr", "gu", "he", "hi", "hr", "hu", "id", "it", "ja",
                             "kn", "ko", "lt", "lv", "ml", "mr", "ms", "nb", "nl", "pl", "pt-BR", "pt-PT", "ro",
                             "ru", "sk", "sl", "sr", "sv", "sw", "ta", "te", "th", "tr", "uk", "ur", "vi", "zh-CN",
                             "zh-TW"};
    ASSERT_EQ(std::size(locales), 55u);
    for (const std::string locale : locales)
        for (const char* variant : {"", "_FEMININE", "_MASCULINE", "_NEUTER"})
            expected.push_back("chromium/locales/" + locale + variant + ".pak");
    for (const char* name :
         {"resources.pak", "v8_context_snapshot.bin", "vk_swiftshader.dll", "vk_swiftshader_icd.json", "vulkan-1.dll"})
        expected.push_back(std::string("chromium/") + name);
    ASSERT_EQ(expected.size(), 239u);

    const std::string manifest(integrity_manifest());
    ASSERT_FALSE(manifest.empty());
    EXPECT_EQ(manifest.back(), '\n');
    EXPECT_EQ(manifest.find('\r'), std::string::npos);
    std::vector<std::string> paths;
    const std::regex line(R"(([0-9a-f]{64}) (.+))");
    std::size_t at = 0;
    while (at < manifest.size()) {
        const std::size_t end = manifest.find('\n', at);
        const std::string text = manifest.substr(at, end - at);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        paths.push_back(m[2]);
        at = end + 1;
    }
    EXPECT_EQ(paths, expected);
    // A size beside every line, each that of the file the build staged.
    const auto sizes = integrity_file_sizes();
    ASSERT_EQ(sizes.size(), paths.size());
    const std::filesystem::path staged =
        std::filesystem::path(test_support::build_bin_directory()).parent_path() / "installation";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::error_code error;
        EXPECT_EQ(sizes[i], std::filesystem::file_size(staged / paths[i], error)) << paths[i] << " " << error.message();
    }
}

}  // namespace
}  // namespace malvora
