// The e-mail rule and the user-name rule over arbitrary bytes, with the account file names
// built from user names. What the e-mail rule accepts keeps its byte limits; the user-name rule
// gives a name that it accepts unchanged, and the file store names a file exactly for such names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "accounts/file_store.h"
#include "accounts/registry.h"
#include "base/email_address.h"
#include "fuzz/fuzz_support.h"
#include "profile/profile.h"

using namespace malvora;

namespace {

bool is_name_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (validate_email(text)) {
        if (text.size() > 254) fuzz::invariant_failed("an address over 254 bytes");
        const std::size_t at = text.find('@');
        if (at == std::string_view::npos || at == 0 || at > 64) fuzz::invariant_failed("a bad local part");
        const std::string_view domain = text.substr(at + 1);
        if (domain.find('.') == std::string_view::npos || domain.find("..") != std::string_view::npos ||
            domain.front() == '.' || domain.back() == '.')
            fuzz::invariant_failed("a bad domain");
        for (const char c : text)
            if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e)
                fuzz::invariant_failed("a byte outside printable ASCII");
    }

    const std::optional<std::string> name = validate_user_name(text);
    const Profile settings("perfil");
    if (name) {
        if (name->size() < 3 || name->size() > 22) fuzz::invariant_failed("a name of the wrong length");
        for (const char c : *name)
            if (!is_name_byte(c)) fuzz::invariant_failed("a name byte outside a-z, 0-9, _");
        if (validate_user_name(*name) != name) fuzz::invariant_failed("the rule is not stable on its own output");
        auto path = vault_file_path(settings, *name);
        if (!path || *path != settings.file("user-" + *name + ".vault"))
            fuzz::invariant_failed("a valid name names no vault");
    }
    // The file store takes a name only as the rule gives it.
    const bool takes = password_file_path(settings, text).ok();
    if (takes != (name && *name == text)) fuzz::invariant_failed("the file store and the rule disagree");
    return 0;
}
