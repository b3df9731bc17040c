#include "integrity/verify.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "integrity/manifest.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/sha256.h"

namespace malvora {

namespace {

constexpr std::size_t kReadPiece = 8192;

Status verify_file(const std::string& path, std::string_view expected_digest, std::uint64_t size) {
    auto file = platform::FileReader::open(path);
    if (!file) return file.error();
    auto digest = platform::Sha256::start();
    if (!digest) return digest.error();
    std::array<char, kReadPiece> buffer;
    // At most one byte more than the installed file holds: that byte already says the file
    // is not the one installed, however much more would follow.
    std::uint64_t total = 0;
    for (;;) {
        const std::uint64_t wanted = std::min<std::uint64_t>(buffer.size(), size + 1 - total);
        auto n = file->read(buffer.data(), static_cast<std::size_t>(wanted));
        if (!n) return n.error();
        if (*n == 0) break;
        total += *n;
        if (total > size) return Error::invalid_data("larger than the installed file");
        if (Status fed = digest->update(buffer.data(), *n); !fed) return fed.error();
    }
    file->close();
    auto value = digest->finish();
    if (!value) return value.error();
    if (to_hex(value->data(), value->size()) != expected_digest)
        return Error::invalid_data("content does not match");
    return {};
}

}  // namespace

Status verify_against_manifest(const std::string& installation_directory, std::string_view manifest,
                               std::span<const std::uint64_t> sizes) {
    std::size_t at = 0;
    for (std::size_t index = 0; at < manifest.size(); ++index) {
        const std::size_t end = manifest.find('\n', at);
        std::string_view line = manifest.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? manifest.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) return Error::invalid_data("manifest line without a path");
        const std::string_view digest = line.substr(0, space);
        // The '/' separators go to the system as they stand; Windows takes them too.
        const std::string path = platform::join_path(installation_directory, line.substr(space + 1));
        if (index >= sizes.size()) return Error::invalid_data("manifest line without a size");
        if (Status checked = verify_file(path, digest, sizes[index]); !checked) return checked;
    }
    return {};
}

Status verify_installation(const std::string& installation_directory) {
    return verify_against_manifest(installation_directory, integrity_manifest(), integrity_file_sizes());
}

int run_verification() {
    auto own_path = platform::own_executable_path();
    // Without its own path the program cannot tell which installation to check: that is a
    // failed check, not an intact one.
    if (!own_path) return 2;
    return verify_installation(platform::parent_path(*own_path)) ? 0 : 2;
}

}  // namespace malvora
