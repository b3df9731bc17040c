#include "platform/files.h"
#include "platform/whole_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/new_files.h"
#include "tests/e2e.h"
#include "tests/trap_files.h"

namespace malvora::platform {
namespace {

using test_support::TempDir;

TEST(Files, CreateDirectoriesMakesParentsAndAcceptsExisting) {
    TempDir dir;
    const std::string deep = join_path(join_path(join_path(dir.path(), "a b"), "c"), "d");
    ASSERT_TRUE(create_directories(deep));
    EXPECT_TRUE(file_exists(deep));
    EXPECT_TRUE(create_directories(deep));
    ASSERT_TRUE(write_file(dir.file("plain"), "x"));
    EXPECT_FALSE(create_directories(join_path(dir.file("plain"), "sub")));  // a file is in the way
    EXPECT_FALSE(create_directories(dir.file("plain")));  // a file is the folder asked for
}

TEST(Files, CreateNewFileRefusesAnExistingFile) {
    TempDir dir;
    const std::string path = dir.file("account.phc");
    ASSERT_TRUE(create_new_file(path, "first"));
    // The second call must fail at the open, before any byte is written; a truncating open would
    // already have lost the first content.
    Status again = create_new_file(path, "second");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, ErrorKind::Os);
    EXPECT_EQ(read_file(path).value(), "first");
}

// The exclusive writers take a link in the name's place, one that points somewhere or nowhere,
// for a taken name: nothing is written through it.
TEST(Files, NewFilesAreNeverWrittenThroughALink) {
    namespace fs = std::filesystem;
    TempDir dir;
    TempDir outside;
    ASSERT_TRUE(write_file(outside.file("there"), "outside"));
    using Writer = Status (*)(const std::string&, std::string_view);
    for (Writer write : {Writer(write_new_file_durably), Writer(create_new_file)}) {
        for (const char* pointed : {"there", "nowhere"}) {
            SCOPED_TRACE(pointed);
            const std::string link = dir.file(std::string("link-to-") + pointed);
            std::error_code error;
            fs::remove(fs::u8path(link), error);
            fs::create_symlink(fs::u8path(outside.file(pointed)), fs::u8path(link), error);
            if (error) GTEST_SKIP() << "no symbolic link made: " << error.message();
            Status written = write(link, "through the link");
            ASSERT_FALSE(written);
            EXPECT_EQ(written.error().kind, ErrorKind::Os);
            EXPECT_TRUE(fs::is_symlink(fs::u8path(link)));
        }
    }
    EXPECT_EQ(read_file(outside.file("there")).value(), "outside");
    EXPECT_FALSE(file_exists(outside.file("nowhere")));
}

TEST(Files, ReplaceFileSwapsInTheNewContent) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("target"), "old"));
    // Both names are in one folder, as a rename needs them on the same file system.
    ASSERT_TRUE(write_file(dir.file("target.part"), "new"));
    ASSERT_TRUE(replace_file(dir.file("target.part"), dir.file("target")));
    EXPECT_EQ(read_file(dir.file("target")).value(), "new");
    EXPECT_FALSE(file_exists(dir.file("target.part")));
}

TEST(Files, PublishNewFileGivesOnlyAFreeName) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("first.part"), "first"));
    ASSERT_TRUE(publish_new_file(dir.file("first.part"), dir.file("name")));
    EXPECT_EQ(read_file(dir.file("name")).value(), "first");
    EXPECT_FALSE(file_exists(dir.file("first.part")));

    // A taken name, by a file (an empty one too) or a directory, is left as it was, and so is
    // the file that was to have it.
    ASSERT_TRUE(write_file(dir.file("empty"), ""));
    ASSERT_TRUE(create_directories(dir.file("folder")));
    for (const char* taken : {"name", "empty", "folder"}) {
        // Each refused attempt must leave this source file in place. Writing it anew gives every
        // round the same start, even after a failed expectation in an earlier one.
        ASSERT_TRUE(write_file(dir.file("second.part"), "second"));
        Status again = publish_new_file(dir.file("second.part"), dir.file(taken));
        ASSERT_FALSE(again) << taken;
        EXPECT_EQ(again.error().kind, ErrorKind::Os);
        EXPECT_EQ(read_file(dir.file("second.part")).value(), "second");
    }
    EXPECT_EQ(read_file(dir.file("name")).value(), "first");
    EXPECT_EQ(read_file(dir.file("empty")).value(), "");
    // A missing source is an error too, and must not leave an empty file under the new name.
    EXPECT_FALSE(publish_new_file(dir.file("missing.part"), dir.file("other")));
    EXPECT_FALSE(file_exists(dir.file("other")));
}

TEST(Files, MissingFileIsOsErrorTwo) {
    TempDir dir;
    auto content = read_file(dir.file("missing"));
    ASSERT_FALSE(content);
    // Code 2 means "file not found" both as ENOENT on POSIX and as ERROR_FILE_NOT_FOUND on
    // Windows, so one number serves both systems.
    EXPECT_EQ(content.error().os_code, 2);
    EXPECT_FALSE(file_exists(dir.file("missing")));
    EXPECT_TRUE(file_exists(dir.path()));
}

TEST(Files, WriteFileTruncatesAndReportsErrors) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("f"), "a longer text"));
    ASSERT_TRUE(write_file(dir.file("f"), "short"));
    EXPECT_EQ(read_file(dir.file("f")).value(), "short");
    ASSERT_TRUE(write_file(dir.file("empty"), ""));
    EXPECT_EQ(read_file(dir.file("empty")).value(), "");
    Status missing_directory = write_file(join_path(dir.file("missing"), "f"), "x");
    ASSERT_FALSE(missing_directory);
    EXPECT_EQ(missing_directory.error().kind, ErrorKind::Os);
}

TEST(Files, ReadFileAtMostTakesTheLimitAndNotOneByteMore) {
    TempDir dir;
    const std::string path = dir.file("f");
    // 5000 bytes are more than the reader's 4096-byte buffer, so the limit is tested across
    // several reads. With limit 4999 the reader may take 5000 bytes, one past the limit, and that
    // extra byte proves the file too large.
    ASSERT_TRUE(write_file(path, std::string(5000, 'a')));
    EXPECT_EQ(read_file_at_most(path, 5000).value().size(), 5000u);
    auto over = read_file_at_most(path, 4999);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, ErrorKind::InvalidData);
    EXPECT_EQ(read_file_at_most(dir.file("missing"), 10).error().kind, ErrorKind::Os);
    EXPECT_FALSE(read_file_at_most(dir.path(), 10));  // a directory
}

// The buffer is read into as it stands: a file one byte shorter than it fits, one that fills
// it is refused, and a shorter file read after a longer one gives its own count.
TEST(Files, ReadFileIntoAKeptBufferTakesOneByteLessThanTheBuffer) {
    TempDir dir;
    std::string buffer(5001, '\0');
    const std::string path = dir.file("f");
    ASSERT_TRUE(write_file(path, std::string(5000, 'a')));
    ASSERT_EQ(read_file_into(path, buffer).value(), 5000u);
    EXPECT_EQ(buffer.substr(0, 5000), std::string(5000, 'a'));
    auto over = read_file_into(path, std::span<char>(buffer.data(), 5000));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, ErrorKind::InvalidData);
    ASSERT_TRUE(write_file(path, "short"));
    ASSERT_EQ(read_file_into(path, buffer).value(), 5u);
    EXPECT_EQ(buffer.substr(0, 5), "short");
    ASSERT_TRUE(write_file(path, ""));
    EXPECT_EQ(read_file_into(path, buffer).value(), 0u);
    EXPECT_EQ(read_file_into(dir.file("missing"), buffer).error().kind, ErrorKind::Os);
    EXPECT_FALSE(read_file_into(dir.path(), buffer));  // a directory
}

// The kind of a failure; nothing for a success.
template <typename T>
std::optional<ErrorKind> failure_kind(const Result<T>& result) {
    if (result) return std::nullopt;
    return result.error().kind;
}

// A pipe nobody writes to and a link to /dev/zero are refused at once, by every way in.
TEST(Files, ReadersAndWritersRefuseWhatIsNotARegularFile) {
    using test_support::TrapFile;
    for (const TrapFile kind : test_support::trap_files_here()) {
        if (kind == TrapFile::oversized) continue;
        SCOPED_TRACE(test_support::trap_file_name(kind));
        TempDir dir;
        const std::string path = dir.file("special");
        ASSERT_TRUE(test_support::make_trap_file(path, kind, 0));
        std::optional<ErrorKind> bounded, kept, whole, opened, written;
        char buffer[100];
        EXPECT_TRUE(test_support::returns_in_time(
            [&] {
                bounded = failure_kind(read_file_at_most(path, 100));
                kept = failure_kind(read_file_into(path, buffer));
                whole = failure_kind(read_file(path));
                opened = failure_kind(FileReader::open(path));
                written = failure_kind(write_file(path, "x"));
            },
            {path}));
        EXPECT_EQ(bounded, ErrorKind::InvalidData);
        EXPECT_EQ(kept, ErrorKind::InvalidData);
        EXPECT_EQ(whole, ErrorKind::InvalidData);
        EXPECT_EQ(opened, ErrorKind::InvalidData);
        EXPECT_TRUE(written.has_value());  // a pipe without a reader cannot even be opened
    }
}

// A device reads as empty through a plain read; it is refused before any read.
TEST(Files, TheNullDeviceIsNoFileToRead) {
#ifdef _WIN32
    const std::string device = "NUL";
#else
    const std::string device = "/dev/null";
#endif
    // Both functions open through FileReader::open, so its check on the opened handle must stop
    // each of them.
    EXPECT_EQ(failure_kind(read_file_at_most(device, 100)), ErrorKind::InvalidData);
    EXPECT_EQ(failure_kind(read_file(device)), ErrorKind::InvalidData);
}

}  // namespace
}  // namespace malvora::platform
