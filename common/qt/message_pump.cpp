/*
 * Lets Qt handle every event already waiting, then returns.
 */
#include "wd/common/message_pump.h"

#include <QCoreApplication>

namespace wd::common {

void ProcessPendingMessages(QWidget*) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace wd::common
