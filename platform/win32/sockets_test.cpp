// Sockets on Windows stay out of the children the program starts.
#include "platform/win32/win32.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/sockets.h"
#include "tests/e2e.h"
#include "tests/own_child.h"

namespace malvora::platform {
namespace {

using test_support::child_role;
using test_support::current_test_name;
using test_support::end_child;
using test_support::finish;
using test_support::start_child;
using test_support::TempDir;

TEST(Win32Sockets, ChildProcessesDoNotInheritSockets) {
    if (auto role = child_role()) {
        for (int i = 0; i < 400 && !file_exists(*role); ++i) sleep_ms(25);
        end_child(0);
    }
    TempDir dir;
    auto listener = Listener::bind_loopback(0, 4);
    ASSERT_TRUE(listener) << listener.error().text();
    auto port = listener->local_port();
    ASSERT_TRUE(port);
    auto client = connect_loopback(*port);
    ASSERT_TRUE(client);
    auto accepted = listener->accept();
    ASSERT_TRUE(accepted);
    // A child that inherits handles (its output goes to a file) while all three sockets are open.
    const std::string stop = dir.file("stop");
    auto child = start_child(dir, current_test_name(), stop);
    ASSERT_TRUE(child) << child.error().text();
    listener->close();
    // Had the child inherited the listener, the port would stay taken while the child lives.
    auto again = Listener::bind_loopback(*port, 4);
    EXPECT_TRUE(again) << again.error().text();
    // Nor does the accepted socket survive in the child: closing it ends the client's stream.
    accepted->close();
    ASSERT_TRUE(client->set_timeouts(5000, 5000));
    char byte = 0;
    auto end = client->receive(&byte, 1);
    EXPECT_TRUE(end && *end == 0) << (end ? "data" : end.error().text());
    ASSERT_TRUE(write_file(stop, ""));
    EXPECT_EQ(finish(*child), std::optional<std::uint32_t>(0));
}

}  // namespace
}  // namespace malvora::platform
