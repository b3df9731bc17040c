/*
 * Fills buffers with random bytes from getrandom, turning any failure into one random-source
 * error.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/posix/posix.h"

namespace malvora::platform {

namespace {

Error source_failed() { return Error::random_source("the system random source failed"); }

}  // namespace

Status fill_random(void* buffer, std::size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = posix::retry_after_signal([&] { return ::getrandom(out, size, 0); });
        if (n < 0) return source_failed();
        // getrandom may give fewer bytes than asked: if 100 of 300 arrive, the loop asks for the
        // other 200.
        out += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace malvora::platform
