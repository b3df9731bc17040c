// The accounts benchmark's peer: Debian's libargon2 (the reference implementation of Argon2)
// in a process of its own, because libsodium, which our build links statically, defines the
// same function names, and a library loaded beside it would call into libsodium's copies.
//
//   argon2_reference PASSWORD-HEX SALT-HEX MEMORY-KIB PASSES LANES COUNT
//
// Runs COUNT Argon2id evaluations (version 19, 32 output bytes) after one warm-up and prints,
// for each, its wall time on the steady clock and the process's CPU time (std::clock), in
// microseconds, then the output bytes in hexadecimal: the same clocks the benchmark reads
// for ours.
#include <argon2.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

std::string from_hex(const char* text) {
    std::string bytes;
    for (const char* p = text; p[0] && p[1]; p += 2) bytes.push_back(static_cast<char>(std::strtoul(std::string(p, 2).c_str(), nullptr, 16)));
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: argon2_reference PASSWORD-HEX SALT-HEX MEMORY-KIB PASSES LANES COUNT\n");
        return 2;
    }
    const std::string password = from_hex(argv[1]), salt = from_hex(argv[2]);
    const auto memory = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    const auto passes = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
    const auto lanes = static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10));
    const int count = std::atoi(argv[6]);
    unsigned char out[32];
    const auto evaluate = [&] {
        argon2_context context{};
        context.out = out;
        context.outlen = sizeof out;
        context.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
        context.pwdlen = static_cast<std::uint32_t>(password.size());
        context.salt = reinterpret_cast<std::uint8_t*>(const_cast<char*>(salt.data()));
        context.saltlen = static_cast<std::uint32_t>(salt.size());
        context.t_cost = passes;
        context.m_cost = memory;
        context.lanes = lanes;
        context.threads = lanes;
        context.version = ARGON2_VERSION_13;
        context.flags = ARGON2_DEFAULT_FLAGS;
        // argon2id_ctx exists only in libargon2, not in libsodium.
        return argon2id_ctx(&context);
    };
    if (evaluate() != ARGON2_OK) return 1;
    for (int i = 0; i < count; ++i) {
        const auto wall0 = std::chrono::steady_clock::now();
        const std::clock_t cpu0 = std::clock();
        if (evaluate() != ARGON2_OK) return 1;
        const std::clock_t cpu1 = std::clock();
        const auto wall1 = std::chrono::steady_clock::now();
        std::printf("%.1f %.1f\n", std::chrono::duration<double, std::micro>(wall1 - wall0).count(),
                    1e6 * static_cast<double>(cpu1 - cpu0) / CLOCKS_PER_SEC);
    }
    for (const unsigned char b : out) std::printf("%02x", b);
    std::printf("\n");
    return 0;
}
