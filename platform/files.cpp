#include "platform/files.h"

#include "platform/bounded_read.h"

// What the file operations of both platforms share, built on the per-platform ones.
namespace malvora::platform {

Result<std::string> read_file_at_most(const std::string& path, std::size_t largest_size) {
    auto reader = FileReader::open(path);
    if (!reader) return reader.error();
    return read_at_most([&](char* buffer, std::size_t size) { return reader->read(buffer, size); }, largest_size,
                        "file is larger than expected");
}

Result<std::size_t> read_file_into(const std::string& path, std::span<char> buffer) {
    auto reader = FileReader::open(path);
    if (!reader) return reader.error();
    std::size_t filled = 0;
    // Each read brings at least one byte or ends the loop; a full buffer means the file is
    // at least that long, which is too long.
    while (filled < buffer.size()) {
        auto got = reader->read(buffer.data() + filled, buffer.size() - filled);
        if (!got) return got.error();
        if (*got == 0) return filled;
        filled += *got;
    }
    return Error::invalid_data("file is larger than expected");
}

}  // namespace malvora::platform
