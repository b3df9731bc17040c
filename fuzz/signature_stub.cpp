// Linked into fuzz_page_unsigned with -Wl,--wrap=crypto_sign_verify_detached: every call of the
// page-document loader (and of the target) to libsodium's Ed25519 check lands here and passes,
// so the fuzzer explores what lies behind the signature. Never part of the launcher.
extern "C" int __wrap_crypto_sign_verify_detached(const unsigned char*, const unsigned char*, unsigned long long,
                                                  const unsigned char*) {
    return 0;
}
