// Window messages delivered in the Qt event loop.
#include "wd/platform/qt_window_messages.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <memory>
#include <thread>
#include <vector>

namespace wd::platform {
namespace {

// The handler records each wParam and the thread it runs on, so the test can check both the order
// of delivery and that every call happens on the test's own thread rather than on the worker that
// posted.
TEST(QtWindowMessages, PostsFromAThreadAreHandledInTheEventLoop) {
    QWidget widget;
    widget.setWindowTitle("Caption");
    std::vector<uint32_t> got;
    std::vector<std::thread::id> threads;
    const WindowHandle w =
        RegisterWidgetWindow(&widget, "QtPosts", [&](uint32_t, uint32_t wp, int32_t) {
            got.push_back(wp);
            threads.push_back(std::this_thread::get_id());
            return 0;
        });
    ASSERT_NE(w, 0u);
    // The caption comes from the widget's window title set above, not from the class name passed
    // at registration.
    EXPECT_EQ(WindowCaption(w), "Caption");
    std::thread worker([w] {
        for (uint32_t i = 0; i < 3; ++i)
            PostFromThread(w, WM_USER + 10, i, 0);
    });
    worker.join();
    // The worker is joined first, so all three posts are queued before the loop runs; qWaitFor
    // then spins Qt's event loop for up to 5000 ms until three values have arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == 3; }, 5000));
    EXPECT_EQ(got, (std::vector<uint32_t>{0, 1, 2}));
    for (const std::thread::id& id : threads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(QtWindowMessages, ADestroyedWidgetTakesItsWindowAlong) {
    auto widget = std::make_unique<QWidget>();
    auto none = [](uint32_t, uint32_t, int32_t) { return 0; };
    const WindowHandle w = RegisterWidgetWindow(widget.get(), "QtGoes", none);
    ASSERT_NE(w, 0u);
    // While the widget's window lives, its class is taken and a second registration returns 0.
    EXPECT_EQ(RegisterWindow("QtGoes", "", none), 0u);
    // Destroying the widget ends its window as well: the handle stops being a window and the class
    // is free, which the fresh registration shows.
    widget.reset();
    EXPECT_FALSE(IsWindow(w));
    const WindowHandle again = RegisterWindow("QtGoes", "", none);
    EXPECT_NE(again, 0u);
    UnregisterWindow(again);
}

} // namespace
} // namespace wd::platform
