// The PHC string reader over arbitrary bytes (a password file is outside input: any program
// of the user can write it). What it accepts must keep the cost bounds, and a string of the
// account hasher's own form must read back to the very bytes the writer gives. No password is
// verified here: that would run Argon2 at the parsed cost.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "accounts/password_hash.h"
#include "fuzz/fuzz_support.h"

using namespace malvora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<PhcString> phc = parse_phc_string(text);
    if (!phc) return 0;
    if (text.size() > kPasswordFileMaxBytes) fuzz::invariant_failed("a string over 512 bytes was read");
    if (phc->passes < 1 || phc->passes > kPhcMaxPasses) fuzz::invariant_failed("passes out of bounds");
    if (phc->lanes < 1 || phc->lanes > kPhcMaxLanes) fuzz::invariant_failed("lanes out of bounds");
    if (phc->memory_kib < 8 * phc->lanes || phc->memory_kib > kPhcMaxMemoryKiB)
        fuzz::invariant_failed("memory out of bounds");
    if (phc->salt.size() < kPhcMinSaltBytes || phc->salt.size() > kPhcMaxSaltBytes)
        fuzz::invariant_failed("salt size out of bounds");
    if (phc->hash.size() < kPhcMinHashBytes || phc->hash.size() > kPhcMaxHashBytes)
        fuzz::invariant_failed("hash size out of bounds");
    // Canonical Base64 and numbers without leading zeros: our own form is the one text of it.
    if (phc->memory_kib == kAccountHasherMemoryKiB && phc->passes == kAccountHasherPasses &&
        phc->lanes == kAccountHasherLanes && phc->salt.size() == kAccountHasherSaltBytes &&
        phc->hash.size() == kAccountHasherHashBytes && format_phc_string(phc->salt, phc->hash) != text)
        fuzz::invariant_failed("the account hasher's string does not read back to itself");
    return 0;
}
