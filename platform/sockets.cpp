#include "platform/sockets.h"

#include <algorithm>
#include <array>
#include <utility>

// Ownership of socket handles, the same on both platforms: -1 stands for no socket.
namespace malvora::platform {

bool Socket::is_open() const { return handle_.valid(); }

void Socket::close() { handle_.reset(); }

Result<SocketWait> Socket::wait_readable(unsigned timeout_ms, const WakeSignal& wake) const {
    return wake.wait_beside(handle_.get(), timeout_ms);
}

std::span<std::string_view> drop_sent_bytes(std::span<std::string_view> pieces, std::size_t count) {
    while (!pieces.empty() && count >= pieces.front().size()) {
        count -= pieces.front().size();
        pieces = pieces.subspan(1);
    }
    if (!pieces.empty()) pieces.front().remove_prefix(count);
    return pieces;
}

Status Socket::send_all_gathered(std::span<const std::string_view> pieces) {
    // A working copy of at most kMaxGatheredPieces views, trimmed as sends report progress;
    // the next views of a longer list come in once these are out.
    std::array<std::string_view, kMaxGatheredPieces> batch;
    while (!pieces.empty()) {
        const std::size_t taken = std::min(pieces.size(), batch.size());
        std::copy_n(pieces.begin(), taken, batch.begin());
        pieces = pieces.subspan(taken);
        std::span<std::string_view> left(batch.data(), taken);
        left = drop_sent_bytes(left, 0);  // empty pieces need no send
        while (!left.empty()) {
            auto sent = send_gathered_once(left);
            if (!sent) return sent.error();
            if (*sent == 0) return Error::other("failed to write whole buffer");
            left = drop_sent_bytes(left, *sent);
        }
    }
    return {};
}

bool Listener::is_open() const { return handle_.valid(); }

void Listener::close() { handle_.reset(); }

Result<SocketWait> Listener::wait_for_connection(unsigned timeout_ms, const WakeSignal& wake) const {
    return wake.wait_beside(handle_.get(), timeout_ms);
}

// The flag is an atomic, which does not move by itself.
WakeSignal::WakeSignal(WakeSignal&& other) noexcept : handle_(std::move(other.handle_)), raised_(other.raised_.load()) {}

WakeSignal& WakeSignal::operator=(WakeSignal&& other) noexcept {
    if (this != &other) {
        handle_ = std::move(other.handle_);
        raised_.store(other.raised_.load());
    }
    return *this;
}

}  // namespace malvora::platform
