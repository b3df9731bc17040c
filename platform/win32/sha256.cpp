#include "platform/win32/win32.h"

#include <bcrypt.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "platform/sha256.h"
#include "platform/sha256_x86.h"

namespace malvora::platform {

namespace {

// CNG returns NTSTATUS codes; the matching Win32 code has the system's message.
Error cng_error(NTSTATUS status) {
    using RtlNtStatusToDosError_t = ULONG(WINAPI*)(NTSTATUS);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto convert = ntdll ? reinterpret_cast<RtlNtStatusToDosError_t>(
                               reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")))
                         : nullptr;
    if (convert != nullptr) return win32::os_error(convert(status));
    return win32::os_error(static_cast<DWORD>(status));
}

// The SHA-256 provider, opened once for the process and never closed: every digest shares it.
struct Provider {
    BCRYPT_ALG_HANDLE handle = nullptr;
    NTSTATUS status = 0;
};

const Provider& provider() {
    static const Provider opened = [] {
        Provider p;
        p.status = BCryptOpenAlgorithmProvider(&p.handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
        if (!BCRYPT_SUCCESS(p.status)) p.handle = nullptr;
        return p;
    }();
    return opened;
}

// One digest: on the processor's SHA extensions when it has them (CNG's own speed differs
// between Windows versions and is a sixth of theirs under Wine), else through CNG.
struct State {
    std::optional<Sha256Extensions> extensions;
    BCRYPT_HASH_HANDLE cng = nullptr;
};

bool use_extensions() {
    static const bool available = Sha256Extensions::available();
    return available;
}

}  // namespace

Result<Sha256> Sha256::start() {
    if (use_extensions()) {
        auto* state = new State();
        state->extensions.emplace();
        Sha256 digest;
        digest.state_.reset(state);
        return digest;
    }
    const Provider& p = provider();
    if (p.handle == nullptr) return cng_error(p.status);
    BCRYPT_HASH_HANDLE hash = nullptr;
    // The provider keeps the hash object's memory itself (no buffer given, Windows 7 and later).
    const NTSTATUS status = BCryptCreateHash(p.handle, &hash, nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status)) return cng_error(status);
    auto* state = new State();
    state->cng = hash;
    Sha256 digest;
    digest.state_.reset(state);
    return digest;
}

void Sha256::StateTraits::close(void* held) {
    auto* state = static_cast<State*>(held);
    if (state->cng != nullptr) BCryptDestroyHash(state->cng);
    delete state;
}

Status Sha256::update(const void* bytes, std::size_t size) {
    auto* state = static_cast<State*>(state_.get());
    if (state == nullptr) return Error::invalid_data("SHA-256: update after the end");
    if (state->extensions) {
        state->extensions->update(bytes, size);
        return {};
    }
    auto* next = static_cast<const UCHAR*>(bytes);
    // BCryptHashData takes a 32-bit length.
    while (size > 0) {
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(size, std::numeric_limits<ULONG>::max()));
        const NTSTATUS status =
            BCryptHashData(state->cng, const_cast<PUCHAR>(next), piece, 0);
        if (!BCRYPT_SUCCESS(status)) return cng_error(status);
        next += piece;
        size -= piece;
    }
    return {};
}

Result<std::array<std::uint8_t, 32>> Sha256::finish() {
    auto* state = static_cast<State*>(state_.get());
    if (state == nullptr) return Error::invalid_data("SHA-256: second finish");
    if (state->extensions) {
        const auto digest = state->extensions->finish();
        state_.reset();
        return digest;
    }
    std::array<std::uint8_t, 32> digest{};
    const NTSTATUS status = BCryptFinishHash(state->cng, digest.data(), static_cast<ULONG>(digest.size()), 0);
    state_.reset();
    if (!BCRYPT_SUCCESS(status)) return cng_error(status);
    return digest;
}

}  // namespace malvora::platform
