#include "platform/sockets.h"

#include <algorithm>
#include <array>

// Ownership of socket handles, the same on both platforms: -1 stands for no socket.
namespace malvora::platform {

Socket::Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

Socket::~Socket() { close(); }

bool Socket::is_open() const { return handle_ != -1; }

Result<SocketWait> Socket::wait_readable(unsigned timeout_ms, const WakeSignal& wake) const {
    return wake.wait_beside(handle_, timeout_ms);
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

Listener::Listener(Listener&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

Listener& Listener::operator=(Listener&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

Listener::~Listener() { close(); }

bool Listener::is_open() const { return handle_ != -1; }

Result<SocketWait> Listener::wait_for_connection(unsigned timeout_ms, const WakeSignal& wake) const {
    return wake.wait_beside(handle_, timeout_ms);
}

WakeSignal::WakeSignal(WakeSignal&& other) noexcept : handle_(other.handle_), raised_(other.raised_.load()) {
    other.handle_ = -1;
}

WakeSignal& WakeSignal::operator=(WakeSignal&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        raised_.store(other.raised_.load());
        other.handle_ = -1;
    }
    return *this;
}

WakeSignal::~WakeSignal() { close(); }

}  // namespace malvora::platform
