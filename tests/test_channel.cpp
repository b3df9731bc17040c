#include "tests/test_channel.h"

#include <sodium.h>

#include <cstdio>

#include "base/text.h"
#include "platform/files.h"
#include "platform/whole_file.h"
#include "updates/channel.h"

namespace malvora::test_support {

TestChannelKey::TestChannelKey() { crypto_sign_keypair(public_key_.data(), secret_key_); }

std::string TestChannelKey::sign_hex(std::string_view message) const {
    unsigned char signature[64];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret_key_);
    return to_hex(signature, sizeof signature);
}

std::string TestChannelKey::sign_page_hex(std::uint64_t version, std::string_view html) const {
    return sign_hex(std::to_string(version) + "\n" + std::string(html));
}

std::string TestChannelKey::document(std::uint64_t version, std::string_view html) const {
    return document_from_parts(std::to_string(version), json_string(html), sign_page_hex(version, html));
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string document_from_parts(std::string_view version_json, std::string_view html_json, std::string_view sig) {
    return "{\"version\":" + std::string(version_json) + ",\"html\":" + std::string(html_json) + ",\"sig\":\"" +
           std::string(sig) + "\"}";
}

std::string page_of_size(std::size_t size, char filler) {
    const std::string head = "<!doctype html><script>const native=/*NATIVE*/null;</script>";
    std::string page = head;
    if (size > page.size()) page.append(size - page.size(), filler);
    return page;
}

bool trust_channel_key(const std::string& program_path, const PagePublicKey& key) {
    auto program = platform::read_file(program_path);
    if (!program) return false;
    const PagePublicKey& built = channel_public_key();
    const std::string_view needle(reinterpret_cast<const char*>(built.data()), built.size());
    std::size_t found = 0;
    for (std::size_t at = program->find(needle); at != std::string::npos; at = program->find(needle, at + 1)) {
        program->replace(at, key.size(), reinterpret_cast<const char*>(key.data()), key.size());
        ++found;
    }
    return found > 0 && platform::write_file(program_path, *program).ok();
}

bool move_channel_address(const std::string& program_path, std::string_view address) {
    const std::string_view built = default_channel_address().substr(0, default_channel_address().size() - 1);
    if (address.size() != built.size()) return false;
    auto program = platform::read_file(program_path);
    if (!program) return false;
    std::size_t found = 0;
    for (std::size_t at = program->find(built); at != std::string::npos; at = program->find(built, at + 1)) {
        program->replace(at, address.size(), address);
        ++found;
    }
    return found > 0 && platform::write_file(program_path, *program).ok();
}

}  // namespace malvora::test_support
