#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/owned_handle.h"

// TCP over IPv4 loopback (Winsock and BSD sockets behind one interface).
namespace malvora::platform {

/// A socket of this system (a descriptor, or a SOCKET) as an integer; -1 is none.
struct SocketTraits {
    using Value = std::intptr_t;
    static constexpr std::intptr_t none() { return -1; }
    static constexpr std::intptr_t adopted(std::intptr_t handle) { return handle; }
    static void close(std::intptr_t handle);
};

/// A listening socket: on POSIX it is shut down before it is closed, which wakes a thread
/// blocked in accept on it.
struct ListeningSocketTraits : SocketTraits {
    static void close(std::intptr_t handle);
};

/// How a wait for a socket to become readable ended.
enum class SocketWait {
    ready,      ///< a receive or an accept would not block (it may still fail)
    woken,      ///< the wake signal was raised
    timed_out,  ///< neither, within the time given
};

/// Lets one thread end another thread's socket waits at once: `raise` wakes every wait that
/// watches this signal, now or later (it stays raised). An open signal is a UDP socket bound
/// to 127.0.0.1 and connected to itself, to which `raise` sends one datagram that nobody reads,
/// so that the waits see it as readable beside their own socket. A default-constructed signal
/// has no socket: raising it only sets the flag, which waits read before they begin. Raising
/// and waiting may happen on different threads at the same time. Move-only (moving is for
/// setting it up, before it is shared); closed on destruction.
class WakeSignal {
public:
    static Result<WakeSignal> open();

    WakeSignal() = default;
    WakeSignal(WakeSignal&& other) noexcept;
    WakeSignal& operator=(WakeSignal&& other) noexcept;
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;
    ~WakeSignal() = default;

    /// Raises the signal. Never blocks; raising it again does nothing more.
    void raise();

    bool raised() const { return raised_.load(); }

private:
    friend class Socket;
    friend class Listener;
    explicit WakeSignal(std::intptr_t handle) : handle_(handle) {}
    // Waits until `handle` is readable, this signal is raised or `timeout_ms` have passed.
    Result<SocketWait> wait_beside(std::intptr_t handle, unsigned timeout_ms) const;
    OwnedHandle<SocketTraits> handle_;
    std::atomic<bool> raised_{false};
};

/// A connected TCP socket. Move-only; closed on destruction.
class Socket {
public:
    Socket() = default;

    bool is_open() const;

    /// Sets the receive and send time-outs; a receive or send that times out fails.
    Status set_timeouts(unsigned receive_ms, unsigned send_ms);

    /// Receives up to `size` bytes; 0 means the peer closed its side. Interrupted calls are
    /// repeated; a time-out is an error.
    Result<std::size_t> receive(char* buffer, std::size_t size);

    /// Waits up to `timeout_ms` for data (or the peer's end) to arrive, or for `wake`.
    Result<SocketWait> wait_readable(unsigned timeout_ms, const WakeSignal& wake) const;

    /// Sends every byte (possibly in several sends).
    Status send_all(const char* data, std::size_t size);

    /// Sends every byte of `pieces`, in order, as one stream: gathered sends straight from the
    /// pieces, nothing copied into one buffer first. A send that takes only part of the bytes
    /// is followed by another for the rest.
    Status send_all_gathered(std::span<const std::string_view> pieces);

    /// Closes the socket without shutting it down first.
    void close();

private:
    friend class Listener;
    friend Result<Socket> connect_loopback(std::uint16_t port);
    // One gathered send of `pieces` (at most kMaxGatheredPieces of them); gives how many
    // bytes the system took, possibly fewer than all.
    Result<std::size_t> send_gathered_once(std::span<const std::string_view> pieces);
    explicit Socket(std::intptr_t handle) : handle_(handle) {}
    OwnedHandle<SocketTraits> handle_;
};

/// A listening socket bound to 127.0.0.1. Move-only; closed on destruction.
class Listener {
public:
    /// Binds 127.0.0.1:`port` (0: the system picks a free port) and listens.
    static Result<Listener> bind_loopback(std::uint16_t port, int backlog);

    Listener() = default;

    bool is_open() const;

    /// The bound port, read back from the system.
    Result<std::uint16_t> local_port() const;

    /// Makes `accept` return at once when no connection is waiting.
    Status set_nonblocking();

    /// Waits for the next connection (unless non-blocking). The accepted socket blocks.
    Result<Socket> accept();

    /// Waits up to `timeout_ms` for a connection to be pending, or for `wake`.
    Result<SocketWait> wait_for_connection(unsigned timeout_ms, const WakeSignal& wake) const;

    /// Takes the next pending connection of a non-blocking listener: nothing when none is
    /// waiting, an error for any other failure. The accepted socket is in blocking mode
    /// whatever mode the listener is in (on some systems an accepted socket inherits it), so
    /// its receives wait up to the time-outs set on it.
    Result<std::optional<Socket>> try_accept();

    void close();

private:
    explicit Listener(std::intptr_t handle) : handle_(handle) {}
    OwnedHandle<ListeningSocketTraits> handle_;
};

/// The most pieces one gathered send hands to the system; `send_all_gathered` sends longer
/// lists in turns.
inline constexpr std::size_t kMaxGatheredPieces = 16;

/// `pieces` without their first `count` bytes: pieces used up are dropped from the front, a
/// piece partly sent keeps its unsent end. `count` beyond the total leaves nothing.
std::span<std::string_view> drop_sent_bytes(std::span<std::string_view> pieces, std::size_t count);

/// Connects to 127.0.0.1:`port`.
Result<Socket> connect_loopback(std::uint16_t port);

/// True when `error` is a receive or send time-out, or a non-blocking call that would block.
bool is_timeout(const Error& error);

}  // namespace malvora::platform
