#include "platform/sha256.h"

// Ownership moves the same way on every platform; starting and releasing are each platform's.
namespace malvora::platform {

Sha256::Sha256(Sha256&& other) noexcept : state_(other.state_) { other.state_ = nullptr; }

Sha256& Sha256::operator=(Sha256&& other) noexcept {
    if (this != &other) {
        release();
        state_ = other.state_;
        other.state_ = nullptr;
    }
    return *this;
}

Sha256::~Sha256() { release(); }

}  // namespace malvora::platform
