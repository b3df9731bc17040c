#include "platform/sockets.h"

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

}  // namespace malvora::platform
