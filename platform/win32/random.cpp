#include "platform/win32/win32.h"

#include <bcrypt.h>

#include <algorithm>
#include <limits>

#include "platform/random.h"

namespace malvora::platform {

namespace {

using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE data, SIZE_T size);

// ProcessPrng, the system's process-wide generator, is exported by bcryptprimitives.dll from
// Windows 10 on. Where the library or the export is missing (Wine, for one) the answer is
// null and BCryptGenRandom serves instead. Looked up once; the library stays loaded.
ProcessPrngFunction find_process_prng() {
    HMODULE library = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr) return nullptr;
    FARPROC address = GetProcAddress(library, "ProcessPrng");
    if (address == nullptr) return nullptr;
    return reinterpret_cast<ProcessPrngFunction>(reinterpret_cast<void*>(address));
}

Error source_failed() { return Error::random_source("the system random source failed"); }

}  // namespace

Status fill_random(void* buffer, std::size_t size) {
    static const ProcessPrngFunction process_prng = find_process_prng();
    auto* bytes = static_cast<unsigned char*>(buffer);
    if (process_prng != nullptr) {
        if (process_prng(bytes, size) != TRUE) return source_failed();
        return {};
    }
    // BCryptGenRandom takes a ULONG count: larger requests go in pieces.
    while (size > 0) {
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(size, std::numeric_limits<ULONG>::max()));
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return source_failed();
        bytes += piece;
        size -= piece;
    }
    return {};
}

}  // namespace malvora::platform
