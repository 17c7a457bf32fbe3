// Letting the window system work from inside long work.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include "wd/common/message_pump.h"

namespace wd::common {
namespace {

TEST(ProcessPendingMessages, HandlesWhatIsWaitingAndReturns) {
    QWidget window;
    int queued = 0;
    QMetaObject::invokeMethod(
        &window, [&] { ++queued; }, Qt::QueuedConnection);
    QTimer::singleShot(0, &window, [&] { ++queued; });
    ProcessPendingMessages(&window);
    EXPECT_EQ(queued, 2);
    // Nothing waiting: it returns at once.
    ProcessPendingMessages(&window);
    ProcessPendingMessages(nullptr);
    EXPECT_EQ(queued, 2);
}

} // namespace
} // namespace wd::common
