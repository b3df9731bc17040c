#include "platform/win32/win32.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "platform/sockets.h"

namespace malvora::platform {

namespace {

// Windows Sockets codes come from the same message table as the system's other codes.
Error last_socket_error() { return win32::os_error(static_cast<DWORD>(WSAGetLastError())); }

// Starts Windows Sockets once for the process; it is never shut down (the process's end
// does that). The error of a failed start is kept and given to every later caller.
Status ensure_winsock() {
    static std::once_flag once;
    static int startup_error = 0;
    std::call_once(once, [] {
        WSADATA data;
        startup_error = WSAStartup(MAKEWORD(2, 2), &data);
    });
    if (startup_error != 0) return win32::os_error(static_cast<DWORD>(startup_error));
    return {};
}

// The socket handle kept in the portable std::intptr_t slot: INVALID_SOCKET (all bits set)
// reads as -1 there.
std::intptr_t to_handle(SOCKET s) { return s == INVALID_SOCKET ? -1 : static_cast<std::intptr_t>(s); }
SOCKET to_socket(std::intptr_t handle) { return handle == -1 ? INVALID_SOCKET : static_cast<SOCKET>(handle); }

sockaddr_in loopback_address(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A TCP socket whose handle child processes do not inherit (a child holding the listener
// would keep the port open after this process ends). Overlapped, as socket() makes them,
// which the receive and send time-outs need.
Result<SOCKET> new_tcp_socket() {
    if (auto started = ensure_winsock(); !started) return started.error();
    const SOCKET s =
        WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return last_socket_error();
    return s;
}

Status set_blocking_mode(SOCKET s, bool nonblocking) {
    u_long mode = nonblocking ? 1 : 0;
    if (ioctlsocket(s, FIONBIO, &mode) != 0) return last_socket_error();
    return {};
}

constexpr std::size_t largest_transfer = INT_MAX;

}  // namespace

// ---- Socket ----


Status Socket::set_timeouts(unsigned receive_ms, unsigned send_ms) {
    const SOCKET s = to_socket(handle_.get());
    const DWORD receive = receive_ms, send = send_ms;
    if (setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&receive), sizeof receive) != 0)
        return last_socket_error();
    if (setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&send), sizeof send) != 0)
        return last_socket_error();
    return {};
}

Result<std::size_t> Socket::receive(char* buffer, std::size_t size) {
    const int piece = static_cast<int>(std::min(size, largest_transfer));
    for (;;) {
        const int n = recv(to_socket(handle_.get()), buffer, piece, 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (WSAGetLastError() != WSAEINTR) return last_socket_error();
    }
}

Status Socket::send_all(const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const int piece = static_cast<int>(std::min(size - done, largest_transfer));
        const int n = send(to_socket(handle_.get()), data + done, piece, 0);
        if (n == SOCKET_ERROR) {
            if (WSAGetLastError() == WSAEINTR) continue;
            return last_socket_error();
        }
        if (n == 0) return Error::other("failed to write whole buffer");
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Result<std::size_t> Socket::send_gathered_once(std::span<const std::string_view> pieces) {
    WSABUF buffers[kMaxGatheredPieces];
    const std::size_t limit = std::min(pieces.size(), kMaxGatheredPieces);
    std::size_t count = 0;
    while (count < limit) {
        // A piece longer than one transfer goes out in turns, and nothing behind it goes in
        // this send: the caller sends what is left, in order.
        const std::size_t size = std::min(pieces[count].size(), largest_transfer);
        buffers[count].len = static_cast<ULONG>(size);
        buffers[count].buf = const_cast<char*>(pieces[count].data());
        ++count;
        if (size < pieces[count - 1].size()) break;
    }
    for (;;) {
        DWORD sent = 0;
        if (WSASend(to_socket(handle_.get()), buffers, static_cast<DWORD>(count), &sent, 0, nullptr, nullptr) == 0)
            return static_cast<std::size_t>(sent);
        if (WSAGetLastError() != WSAEINTR) return last_socket_error();
    }
}

void SocketTraits::close(std::intptr_t handle) { (void)closesocket(to_socket(handle)); }

Result<Socket> connect_loopback(std::uint16_t port) {
    auto s = new_tcp_socket();
    if (!s) return s.error();
    Socket socket(to_handle(*s));
    const sockaddr_in address = loopback_address(port);
    if (connect(*s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return last_socket_error();
    return socket;
}

// ---- Listener ----

Result<Listener> Listener::bind_loopback(std::uint16_t port, int backlog) {
    auto s = new_tcp_socket();
    if (!s) return s.error();
    Listener listener(to_handle(*s));
    // No other socket may bind the same port while this one holds it (Windows would otherwise
    // let a socket with SO_REUSEADDR take over the port). A system without the option still
    // gets a working listener.
    const BOOL exclusive = TRUE;
    setsockopt(*s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    const sockaddr_in address = loopback_address(port);
    if (bind(*s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return last_socket_error();
    if (listen(*s, backlog) != 0) return last_socket_error();
    return listener;
}


Result<std::uint16_t> Listener::local_port() const {
    sockaddr_in address{};
    int length = sizeof address;
    if (getsockname(to_socket(handle_.get()), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return last_socket_error();
    return static_cast<std::uint16_t>(ntohs(address.sin_port));
}

Status Listener::set_nonblocking() { return set_blocking_mode(to_socket(handle_.get()), true); }

Result<Socket> Listener::accept() {
    for (;;) {
        const SOCKET s = ::accept(to_socket(handle_.get()), nullptr, nullptr);
        if (s == INVALID_SOCKET) {
            if (WSAGetLastError() == WSAEINTR) continue;
            return last_socket_error();
        }
        Socket socket(to_handle(s));
        // An accepted socket takes its blocking mode from the listener; it must block.
        if (auto blocking = set_blocking_mode(s, false); !blocking) return blocking.error();
        // Nor may a child process inherit it.
        SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
        return socket;
    }
}

Result<std::optional<Socket>> Listener::try_accept() {
    for (;;) {
        const SOCKET s = ::accept(to_socket(handle_.get()), nullptr, nullptr);
        if (s == INVALID_SOCKET) {
            const int code = WSAGetLastError();
            if (code == WSAEINTR) continue;
            // A connection that was reset while it waited in the queue is simply gone.
            if (code == WSAEWOULDBLOCK || code == WSAECONNRESET) return std::optional<Socket>();
            return last_socket_error();
        }
        Socket socket(to_handle(s));
        // The accepted socket takes the listener's non-blocking mode; its receives must wait
        // for the time-outs instead of failing at once.
        if (auto blocking = set_blocking_mode(s, false); !blocking) return blocking.error();
        SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
        return std::optional<Socket>(std::move(socket));
    }
}

void ListeningSocketTraits::close(std::intptr_t handle) { SocketTraits::close(handle); }

// ---- WakeSignal ----

Result<WakeSignal> WakeSignal::open() {
    if (auto started = ensure_winsock(); !started) return started.error();
    const SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return last_socket_error();
    WakeSignal signal(to_handle(s));
    sockaddr_in address = loopback_address(0);
    int length = sizeof address;
    if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return last_socket_error();
    if (auto nonblocking = set_blocking_mode(s, true); !nonblocking) return nonblocking.error();
    return signal;
}

void WakeSignal::raise() {
    raised_.store(true);
    // One datagram is enough and it is never read: a full queue means one is there already.
    if (handle_) (void)send(to_socket(handle_.get()), "!", 1, 0);
}

Result<SocketWait> WakeSignal::wait_beside(std::intptr_t handle, unsigned timeout_ms) const {
    if (raised()) return SocketWait::woken;
    fd_set readable;
    readable.fd_count = 0;
    readable.fd_array[readable.fd_count++] = to_socket(handle);
    if (handle_) readable.fd_array[readable.fd_count++] = to_socket(handle_.get());
    timeval timeout{static_cast<long>(timeout_ms / 1000), static_cast<long>(timeout_ms % 1000) * 1000};
    const int n = select(0, &readable, nullptr, nullptr, &timeout);
    if (n == SOCKET_ERROR) return last_socket_error();
    // select leaves in the set the sockets that are ready (read without FD_ISSET, which is one
    // more import).
    bool woken = raised();
    for (u_int i = 0; i < readable.fd_count; ++i) woken = woken || readable.fd_array[i] == to_socket(handle_.get());
    if (woken) return SocketWait::woken;
    return n == 0 ? SocketWait::timed_out : SocketWait::ready;
}

bool is_timeout(const Error& error) {
    return error.kind == ErrorKind::Os && (error.os_code == WSAETIMEDOUT || error.os_code == WSAEWOULDBLOCK);
}

}  // namespace malvora::platform
