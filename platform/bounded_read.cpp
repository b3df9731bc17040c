#include "platform/bounded_read.h"

#include <algorithm>

namespace malvora::platform {

Result<std::string> read_at_most(const ReadPiece& read, std::size_t limit, std::string_view too_long) {
    std::string bytes;
    char buffer[16384];
    // Each read brings at least one byte or ends the loop, and the loop stops one byte past
    // the limit: that byte is enough to know it was passed.
    while (bytes.size() <= limit) {
        auto got = read(buffer, std::min(sizeof buffer, limit + 1 - bytes.size()));
        if (!got) return got.error();
        if (*got == 0) return bytes;
        bytes.append(buffer, *got);
    }
    return Error::invalid_data(std::string(too_long));
}

}  // namespace malvora::platform
