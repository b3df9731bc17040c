#pragma once

// Test support for the fake URL opener (tests/fake_opener/xdg-open), which plays Google's
// authorization page: a client identifier of the test's own that keys its steering and its
// record, the steering file, and the record read back. The opener must be first on PATH when
// the test binary (or Wine) starts; CTest sees to that.

#include <cstddef>
#include <optional>
#include <string>

namespace malvora::test_support {

class FakeOpener {
public:
    /// A fresh client identifier ("t" and 16 random hexadecimal digits and Google's suffix).
    FakeOpener();
    ~FakeOpener();
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    /// The client identifier to configure; the opener keys everything by it.
    const std::string& client_id() const { return client_id_; }

    /// How the opener answers: "code" (default), "deny", "none" or "fail"; `code` as it goes
    /// into the redirect's query (already percent-encoded), empty for the opener's default.
    void steer(const std::string& answer, const std::string& code = "") const;

    /// Every URL the opener was given, one a line; empty before it ran.
    std::string urls() const;

    /// Waits (at most `timeout_ms`) until the opener has been given `count` URLs, and returns
    /// them one a line. Under Wine the opener runs after ShellExecuteW has returned.
    std::string wait_for_urls(std::size_t count, unsigned timeout_ms = 15000) const;

    /// "ok", or "bad: " and the broken rule; nothing while the opener has not judged a URL.
    std::optional<std::string> verdict() const;

    /// Waits (at most `timeout_ms`) for the HTTP reply to the redirect the opener sent.
    std::optional<std::string> wait_for_reply(unsigned timeout_ms = 15000) const;

    /// A hint for failure messages when the opener never ran.
    std::string where() const;

private:
    std::string directory_;
    std::string client_id_;
};

}  // namespace malvora::test_support
