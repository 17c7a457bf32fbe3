#pragma once
// Drives modal windows from inside their own event loop: every few milliseconds the next
// step runs on the active modal window; a step returns false to be tried again on the
// next tick. After the deadline every modal window is closed, so a test never hangs.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>

namespace wd::test {

class ModalDriver {
public:
    using Step = std::function<bool(QWidget*)>;

    explicit ModalDriver(std::deque<Step> steps, int deadlineMs = 5000)
        : steps_(std::move(steps)), deadlineMs_(deadlineMs) {
        clock_.start();
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start();
    }
    bool Finished() const { return steps_.empty(); }
    bool TimedOut() const { return timedOut_; }

private:
    void Tick() {
        if (clock_.elapsed() > deadlineMs_) {
            timedOut_ = true;
            timer_.stop();
            while (QWidget* w = QApplication::activeModalWidget())
                w->close();
            return;
        }
        QWidget* w = QApplication::activeModalWidget();
        if (steps_.empty() || !w || !w->isVisible())
            return;
        if (steps_.front()(w))
            steps_.pop_front();
    }

    std::deque<Step> steps_;
    int deadlineMs_;
    bool timedOut_ = false;
    QElapsedTimer clock_;
    QTimer timer_;
};

// A step that waits until Ms have passed since it was first tried.
inline ModalDriver::Step WaitMs(int ms) {
    auto since = std::make_shared<QElapsedTimer>();
    return [since, ms](QWidget*) {
        if (!since->isValid())
            since->start();
        return since->elapsed() >= ms;
    };
}

} // namespace wd::test
