#include "platform/files.h"

#include <algorithm>

// What the file operations of both platforms share, built on the per-platform ones.
namespace malvora::platform {

Result<std::string> read_file(const std::string& path) {
    auto reader = FileReader::open(path);
    if (!reader) return reader.error();
    std::string content;
    char buffer[16384];
    for (;;) {
        auto n = reader->read(buffer, sizeof buffer);
        if (!n) return n.error();
        if (*n == 0) return content;
        content.append(buffer, *n);
    }
}

Result<std::string> read_file_at_most(const std::string& path, std::size_t largest_size) {
    auto reader = FileReader::open(path);
    if (!reader) return reader.error();
    std::string bytes;
    char buffer[4096];
    // Each read brings at least one byte or ends the loop, and the loop stops one byte past
    // the limit, so a huge file costs at most largest_size + 1 bytes.
    while (bytes.size() <= largest_size) {
        const std::size_t wanted = std::min(sizeof buffer, largest_size + 1 - bytes.size());
        auto got = reader->read(buffer, wanted);
        if (!got) return got.error();
        if (*got == 0) return bytes;
        bytes.append(buffer, *got);
    }
    return Error::invalid_data("file is larger than expected");
}

}  // namespace malvora::platform
