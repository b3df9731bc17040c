#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/posix/posix.h"

namespace malvora::platform {

namespace {

// Port and address go in network byte order. Port 0 lets the kernel choose a free port at bind,
// which local_port then reports.
sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace


// Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us. To the kernel
// a zero means no time limit. If the second option fails, the first stays set.
Status Socket::set_timeouts(unsigned receive_ms, unsigned send_ms) {
    const int fd = static_cast<int>(handle_.get());
    timeval receive{static_cast<time_t>(receive_ms / 1000), static_cast<suseconds_t>(receive_ms % 1000) * 1000};
    timeval send{static_cast<time_t>(send_ms / 1000), static_cast<suseconds_t>(send_ms % 1000) * 1000};
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive) != 0) return posix::last_os_error();
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send) != 0) return posix::last_os_error();
    return {};
}

// A count of 0 means the peer has closed its sending side, or that size was 0.
Result<std::size_t> Socket::receive(char* buffer, std::size_t size) {
    const ssize_t n = posix::retry_after_signal([&] { return ::recv(static_cast<int>(handle_.get()), buffer, size, 0); });
    if (n < 0) return posix::last_os_error();
    return static_cast<std::size_t>(n);
}

Status Socket::send_all(const char* data, std::size_t size) {
    const int fd = static_cast<int>(handle_.get());
    // write_all goes on after a partial send, so a send timeout applies to each call and not to
    // the whole transfer. On failure, part of the data may already have gone out.
    return posix::write_all(
        std::string_view(data, size),
        [fd](const char* piece, std::size_t length) { return ::send(fd, piece, length, MSG_NOSIGNAL); },
        posix::os_error(EPIPE));
}

// Sends once, so the count may end inside a piece, and pieces past kMaxGatheredPieces are left
// out; the caller has to continue from the count. With pieces of 10 and 20 bytes, a result of 15
// leaves the last 15 bytes of the second.
Result<std::size_t> Socket::send_gathered_once(std::span<const std::string_view> pieces) {
    iovec vectors[kMaxGatheredPieces];
    const std::size_t count = std::min(pieces.size(), kMaxGatheredPieces);
    for (std::size_t i = 0; i < count; ++i) vectors[i] = iovec{const_cast<char*>(pieces[i].data()), pieces[i].size()};
    msghdr message{};
    message.msg_iov = vectors;
    message.msg_iovlen = count;
    // sendmsg rather than writev: MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    const ssize_t n = posix::retry_after_signal([&] { return ::sendmsg(static_cast<int>(handle_.get()), &message, MSG_NOSIGNAL); });
    if (n < 0) return posix::last_os_error();
    return static_cast<std::size_t>(n);
}

Result<Listener> Listener::bind_loopback(std::uint16_t port, int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return posix::last_os_error();
    Listener listener(fd);
    const sockaddr_in address = loopback(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return posix::last_os_error();
    if (::listen(fd, backlog) != 0) return posix::last_os_error();
    return listener;
}


Result<std::uint16_t> Listener::local_port() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(static_cast<int>(handle_.get()), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return posix::last_os_error();
    return static_cast<std::uint16_t>(ntohs(address.sin_port));
}

Status Listener::set_nonblocking() {
    const int fd = static_cast<int>(handle_.get());
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return posix::last_os_error();
    return {};
}

Result<Socket> Listener::accept() {
    const int fd = posix::retry_after_signal([&] { return ::accept4(static_cast<int>(handle_.get()), nullptr, nullptr, SOCK_CLOEXEC); });
    if (fd < 0) return posix::last_os_error();
    return Socket(fd);
}

// An empty optional means there is no connection to take, which is not an error. The listener has
// to be made nonblocking with set_nonblocking first, or this waits as accept does.
Result<std::optional<Socket>> Listener::try_accept() {
    const int fd = posix::retry_after_signal([&] { return ::accept4(static_cast<int>(handle_.get()), nullptr, nullptr, SOCK_CLOEXEC); });
    if (fd < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<Socket>();
        // A connection that was reset while it waited in the queue is simply gone.
        if (errno == ECONNABORTED) return std::optional<Socket>();
        return posix::last_os_error();
    }
    Socket socket(fd);
    // Linux gives accepted sockets no file status flags of the listener, other systems do:
    // clear O_NONBLOCK either way.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return posix::last_os_error();
    return std::optional<Socket>(std::move(socket));
}

void SocketTraits::close(std::intptr_t handle) { (void)::close(static_cast<int>(handle)); }

// Shutting the socket down first wakes a thread blocked in accept on it.
void ListeningSocketTraits::close(std::intptr_t handle) {
    (void)::shutdown(static_cast<int>(handle), SHUT_RDWR);
    SocketTraits::close(handle);
}

Result<Socket> connect_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return posix::last_os_error();
    Socket socket(fd);
    const sockaddr_in address = loopback(port);
    if (posix::retry_after_signal([&] { return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address); }) != 0)
        return posix::last_os_error();
    return socket;
}

// Binds a datagram socket to a free loopback port and connects it to its own address, so what
// raise sends arrives at the same socket and makes it readable. Being connected, it takes no
// datagrams from other addresses.
Result<WakeSignal> WakeSignal::open() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return posix::last_os_error();
    WakeSignal signal(fd);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return posix::last_os_error();
    return signal;
}

void WakeSignal::raise() {
    // Set before the datagram goes out, so that a waiter woken by it, or one that starts waiting
    // later, finds the flag raised.
    raised_.store(true);
    // One datagram is enough and it is never read: a full queue means one is there already.
    if (handle_) (void)::send(static_cast<int>(handle_.get()), "!", 1, MSG_DONTWAIT | MSG_NOSIGNAL);
}

Result<SocketWait> WakeSignal::wait_beside(std::intptr_t handle, unsigned timeout_ms) const {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    pollfd watched[2] = {{static_cast<int>(handle), POLLIN, 0}, {static_cast<int>(handle_.get()), POLLIN, 0}};
    // Without a datagram socket only the caller's is polled, and a raise during the poll is
    // noticed once poll returns.
    const nfds_t count = handle_ ? 2 : 1;
    for (;;) {
        if (raised()) return SocketWait::woken;
        // Rounded up, so that 0.4 ms left polls for 1 ms and does not end early; a deadline
        // already past gives 0, a check without waiting.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int n = ::poll(watched, count, static_cast<int>(std::max<decltype(left)>(left, 0)));
        // An interrupted wait is taken again with the time that is left.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return posix::last_os_error();
        // Tested before the socket's own readiness, so a wake wins when both come together.
        if (raised() || (count == 2 && watched[1].revents != 0)) return SocketWait::woken;
        // An error or hang-up on the socket counts as ready: the call that follows reports it.
        return n == 0 ? SocketWait::timed_out : SocketWait::ready;
    }
}

// A receive or send that runs into the limits of set_timeouts fails with EAGAIN or EWOULDBLOCK;
// ETIMEDOUT comes from TCP itself, when the peer stops answering.
bool is_timeout(const Error& error) {
    return error.kind == ErrorKind::Os &&
           (error.os_code == EAGAIN || error.os_code == EWOULDBLOCK || error.os_code == ETIMEDOUT);
}

}  // namespace malvora::platform
