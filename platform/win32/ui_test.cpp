// The error box on Windows as another process finds, reads and closes it.
#include "platform/win32/win32.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/ui.h"
#include "platform/window_testing.h"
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

TEST(Win32UiGui, FindsReadsAndClosesAnotherProcessMessageBox) {
    const std::string caption = "Malvora";
    const std::string text = "No se pudo iniciar Malvora.\nArchivo \xC3\xB1o encontrado.\nVolv\xC3\xA9 a instalar.";
    if (child_role()) {
        show_error_box(caption, text);
        end_child(7);
    }
    TempDir dir;
    auto child = start_child(dir, current_test_name(), "box");
    ASSERT_TRUE(child) << child.error().text();
    // A failed search ends the child instead of leaving its box open.
    struct EndChild {
        Process& child;
        ~EndChild() { finish(child, 0); }
    } end_child_on_failure{*child};
    std::optional<MessageBoxText> box;
    for (int i = 0; i < 600 && !box; ++i) {  // at most 30 s: the first window of a prefix is slow
        box = find_message_box(child->id());
        if (!box) sleep_ms(50);
    }
    ASSERT_TRUE(box);
    EXPECT_EQ(box->caption, caption);
    EXPECT_EQ(box->text, text);
    EXPECT_FALSE(find_message_box(GetCurrentProcessId()));
    ASSERT_TRUE(close_message_box(child->id()));
    EXPECT_EQ(finish(*child), std::optional<std::uint32_t>(7));
    EXPECT_FALSE(close_message_box(child->id()));
}

}  // namespace
}  // namespace malvora::platform
