#include "platform/whole_file.h"

#include "platform/files.h"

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

}  // namespace malvora::platform
