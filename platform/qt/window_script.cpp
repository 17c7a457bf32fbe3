/*
 * Runs the steps named by WD_WINDOW_SCRIPT against the program's own Qt windows and appends what
 * it sees to WD_WINDOW_LOG. InstallWindowScript reads the file into a list of steps and creates a
 * WindowScript owned by the application. Its timer ticks every kTickMs; each tick checks the
 * watches, enforces the deadline and takes at most one step from the front. Waiting steps are
 * retried until Ready agrees, while every other step is queued to Act, and pending_ holds back
 * later steps until it has run. An application-wide event filter logs windows and starts early
 * watches, and a wait sets current_, the window that later steps act on.
 */
#include "wd/platform/window_script.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace wd::platform {

namespace {

// The tick period. It is restored whenever a watch starts, because a script with no steps left may
// have stretched it to the deadline.
constexpr int kTickMs = 5;
// Used when WD_WINDOW_DEADLINE is unset, not a number, or not above zero (atoi gives 0 for text).
constexpr int kDefaultDeadlineMs = 20000;

// The text a watch follows: a label's, a button's, an edit's, a drop-down list's or a
// progress bar's.
QString ControlText(const QWidget* c) {
    if (auto* l = qobject_cast<const QLabel*>(c))
        return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(c))
        return b->text();
    if (auto* e = qobject_cast<const QLineEdit*>(c))
        return e->text();
    if (auto* box = qobject_cast<const QComboBox*>(c))
        return box->currentText();
    if (auto* bar = qobject_cast<const QProgressBar*>(c))
        return bar->text();
    // Any other widget, a window included, is followed by its title.
    return c->windowTitle();
}

// The lines after a list's or table's dump line: the column headers with their widths,
// then one line per row; cells are separated by tabs.
QStringList ItemLines(const QString& name, const QAbstractItemView* view) {
    QStringList lines;
    const QAbstractItemModel* model = view->model();
    // A view without a model gives no lines at all, not even a header line.
    if (!model)
        return lines;
    const QHeaderView* header = nullptr;
    // Only a table, or a tree whose header is shown, gives a header line; a plain list gives rows
    // only.
    if (auto* table = qobject_cast<const QTableView*>(view))
        header = table->horizontalHeader();
    else if (auto* tree = qobject_cast<const QTreeView*>(view))
        header = tree->isHeaderHidden() ? nullptr : tree->header();
    // A hidden column keeps its place with width 0. For example, a shown "Name" of 120 pixels and
    // a hidden "Size" give "dump L header\tName:120\tSize:0".
    if (header) {
        QString line = "dump " + name + " header";
        for (int col = 0; col < model->columnCount(); ++col)
            line += QString("\t%1:%2")
                        .arg(model->headerData(col, Qt::Horizontal).toString())
                        .arg(header->isSectionHidden(col) ? 0 : header->sectionSize(col));
        lines << line;
    }
    for (int row = 0; row < model->rowCount(); ++row) {
        QString line = QString("dump %1 row=%2").arg(name).arg(row);
        // Every column is written, hidden ones too, using each cell's display text.
        for (int col = 0; col < model->columnCount(); ++col)
            line += "\t" + model->index(row, col).data().toString();
        lines << line;
    }
    return lines;
}

// It is a child of qApp, so it lives until the application goes, and nothing else holds a pointer
// to it.
class WindowScript : public QObject {
public:
    WindowScript(QStringList steps, QString logFile, int deadlineMs,
                 std::optional<QCursor> handCursor)
        : QObject(qApp), steps_(std::move(steps)), log_(std::move(logFile)),
          deadlineMs_(deadlineMs), hand_(std::move(handCursor)) {
        // The deadline counts from installation, not from the first window shown.
        clock_.start();
        // A filter on the application sees every object's events, which is how windows unknown to
        // the script are logged as they appear.
        qApp->installEventFilter(this);
        timer_.setInterval(kTickMs);
        connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
        timer_.start();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) &&
            watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            // Only named top-level windows are logged. Unnamed ones still start early watches and
            // are still closed after the deadline.
            if (w->isWindow() && !w->objectName().isEmpty())
                Log((event->type() == QEvent::Show ? "show " : "hide ") + w->objectName());
            if (event->type() == QEvent::Show && w->isWindow())
                WatchFromTheStart(w);
            // Past the deadline a window that comes up goes at once too: a program that
            // opens its main window after a splash must still end.
            if (event->type() == QEvent::Show && w->isWindow() && expired_)
                QMetaObject::invokeMethod(
                    this, [] { CloseEverything(); }, Qt::QueuedConnection);
        }
        // Minimising and restoring are logged as they happen: a program may block right
        // after it minimises itself.
        if (event->type() == QEvent::WindowStateChange && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isWindow() && !w->objectName().isEmpty())
                Log(QString("state %1 minimized=%2").arg(w->objectName()).arg(w->isMinimized()));
        }
        // A text shown and changed again before the next tick is still seen when it was
        // painted (the updater repaints its status line at once).
        if (event->type() == QEvent::Paint && !watches_.empty())
            CheckWatches();
        // The filter only observes: every event still reaches its object.
        return false;
    }

private:
    // The file is opened and appended to for each line, so every line is on disk at once even if
    // the program ends right after. Without a log file nothing is written.
    void Log(const QString& line) {
        if (log_.isEmpty())
            return;
        QFile f(log_);
        if (f.open(QIODevice::Append | QIODevice::Text))
            f.write((line + "\n").toUtf8());
    }

    // Watches that follow the wait for a window begin as it is shown, before the window
    // reacts to being shown: a program that ends soon after (the updater) is still seen.
    void WatchFromTheStart(QWidget* shown) {
        // This applies only when no action is queued and the step after the front is a watch, as
        // in "wait Main" followed by "watch lblStatus".
        if (pending_ || steps_.size() < 2 || !steps_[1].startsWith("watch "))
            return;
        const QString step = steps_.front();
        // The front step must be a wait for this very window, and Ready must accept it; that also
        // requires that no other modal window is active, and it sets current_.
        if (step.section(' ', 0, 0) != "wait" || step.section(' ', 1, 1) != shown->objectName() ||
            !Ready(step, "wait"))
            return;
        // The wait is consumed here so that Tick does not run it again. The watches that follow
        // run at once, in order, rather than through the event queue.
        steps_.pop_front();
        while (!steps_.isEmpty() && steps_.front().startsWith("watch ")) {
            const QString watch = steps_.takeFirst();
            Act(watch, "watch");
        }
    }

    // Only visible top-level windows count, and the first match in topLevelWidgets order wins.
    static QWidget* Window(const QString& name) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == name && w->isVisible())
                return w;
        return nullptr;
    }

    // The name may be the current window itself or any descendant, since findChild searches
    // recursively. The result is null before any wait, or after the current window has been
    // destroyed.
    QWidget* Control(const QString& name) {
        if (!current_)
            return nullptr;
        if (current_->objectName() == name)
            return current_;
        return current_->findChild<QWidget*>(name);
    }

    // text holds the last text logged. A destroyed control empties its QPointer and is skipped
    // from then on.
    struct Watch {
        QPointer<QWidget> control;
        QString name;
        QString text;
    };

    // Logs only a change, and is called both on paint events and on every tick.
    void CheckWatches() {
        for (Watch& w : watches_)
            if (w.control && ControlText(w.control) != w.text) {
                w.text = ControlText(w.control);
                Log("watch " + w.name + " text=" + w.text);
            }
    }

    void Tick() {
        CheckWatches();
        // The deadline is checked before pending_, so it still fires while an action's modal loop
        // is running.
        if (clock_.elapsed() > deadlineMs_) {
            // The front step is the first one not yet started; an action already queued has been
            // popped and is not shown.
            Log("deadline " + (steps_.isEmpty() ? QString() : steps_.front()));
            timer_.stop();
            // From now on the event filter closes every window that shows.
            expired_ = true;
            CloseEverything();
            return;
        }
        // The previous action is still in the event queue, and no step may overtake it.
        if (pending_)
            return;
        // With the steps done, the interval is set so that the next tick lands past the deadline.
        // For example, a deadline of 20000 with 3000 ms elapsed gives 17001 ms, and that tick runs
        // the deadline branch.
        if (steps_.isEmpty()) {
            // Nothing more to do, but a window the script left open still ends at the
            // deadline: one tick then, unless watches need the ticks.
            if (watches_.empty())
                timer_.setInterval(std::max<qint64>(1, deadlineMs_ - clock_.elapsed() + 1));
            return;
        }
        // A step acts only once a modal window above the current one has gone, so it
        // never clicks behind a message box or a nested window.
        QWidget* modal = QApplication::activeModalWidget();
        const QString step = steps_.front();
        const QString verb = step.section(' ', 0, 0);
        const bool waits = verb == "wait" || verb == "pause" || verb == "waitfile";
        // Waiting steps go ahead even under a foreign modal window, because wait checks modals for
        // its own window. An action waits until the modal window, if any, is the current one.
        if (!waits && modal && modal != current_)
            return;
        if (waits) {
            if (Ready(step, verb))
                steps_.pop_front();
            return;
        }
        // An action may open a modal window and run its loop: it runs from the event
        // queue, so that these ticks go on inside that loop.
        steps_.pop_front();
        pending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this, step, verb] {
                // Cleared before Act, so that ticks inside a modal loop opened by this action can
                // take further steps.
                pending_ = false;
                Act(step, verb);
            },
            Qt::QueuedConnection);
    }

    // A list's row (the first cell of line N) is made current and double-clicked; without
    // N, or on another control, its centre is.
    static void DoubleClick(QWidget* c, const QString& row) {
        auto* view = qobject_cast<QAbstractItemView*>(c);
        if (!view || row.isEmpty() || !view->model()) {
            QTest::mouseDClick(c, Qt::LeftButton);
            return;
        }
        const QModelIndex index = view->model()->index(row.toInt(), 0);
        view->scrollTo(index);
        view->setCurrentIndex(index);
        // visualRect is in viewport coordinates, so the double click goes to the viewport rather
        // than to the view.
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }

    // A window that refuses to close (the folder browser while its root is selected) is
    // hidden, which ends its modal loop as well.
    static void CloseEverything() {
        // Modal windows go first, the active one each time. Hiding one that refused to close still
        // lets the next outer modal window become active.
        while (QWidget* m = QApplication::activeModalWidget()) {
            m->close();
            if (m->isVisible())
                m->hide();
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            w->close();
            if (w->isVisible())
                w->hide();
        }
    }

    // False to try the step again at the next tick.
    bool Ready(const QString& step, const QString& verb) {
        // The second word: a window name for wait, or milliseconds for pause.
        const QString name = step.section(' ', 1, 1);
        if (verb == "wait") {
            QWidget* w = Window(name);
            if (!w)
                return false;
            // A window still covered by another modal window does not yet become current.
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal != w)
                return false;
            current_ = w;
            return true;
        }
        if (verb == "waitfile")
            return QFile::exists(step.section(' ', 1));
        if (verb == "pause") {
            // The pause starts on the first tick that reaches it, and is invalidated when it ends
            // so that the next pause starts afresh. For example, "pause 250" is ready on the first
            // tick at least 250 ms later; a non-number gives 0 and passes at once.
            if (!pause_.isValid())
                pause_.start();
            if (pause_.elapsed() < name.toInt())
                return false;
            pause_.invalidate();
            return true;
        }
        return true;
    }

    void Act(const QString& step, const QString& verb) {
        const QString name = step.section(' ', 1, 1);
        // Everything from the third word on, so that a text step keeps its spaces.
        const QString rest = step.section(' ', 2);
        // The verbs close, cursor, key and grab need no named control: they act on current_ or on
        // the application.
        if (verb == "close") {
            if (current_)
                current_->close();
            return;
        }
        if (verb == "cursor") {
            // Without an override cursor the result is "default". Otherwise the override's pixmap
            // cache key is compared with the hand cursor's, and any other cursor is "other".
            const QCursor* c = QGuiApplication::overrideCursor();
            Log(QString("cursor ") +
                (!c                                                              ? "default"
                 : hand_ && c->pixmap().cacheKey() == hand_->pixmap().cacheKey() ? "hand"
                                                                                 : "other"));
            return;
        }
        if (verb == "key") {
            // Only the first key of the sequence is sent; "Alt+P" becomes the key P with Alt held.
            const QKeySequence seq(name);
            if (current_ && !seq.isEmpty()) {
                // The key goes to the window's focus widget, or to the window itself when nothing
                // has focus.
                QWidget* target =
                    current_->focusWidget() ? current_->focusWidget() : current_.data();
                QTest::keyClick(target, Qt::Key(seq[0].key()), seq[0].keyboardModifiers());
            }
            return;
        }
        if (verb == "grab") {
            // The file name is the second word only, so it cannot contain spaces; the picture
            // format comes from its suffix.
            if (current_)
                current_->grab().save(name);
            return;
        }
        QWidget* c = Control(name);
        // The step is logged as "missing NAME" and dropped, and the script goes on.
        if (!c) {
            Log("missing " + name);
            return;
        }
        if (verb == "dblclick") {
            DoubleClick(c, rest);
        } else if (verb == "click") {
            // A button is clicked through click(); any other control gets a left press and release
            // at its centre.
            if (auto* b = qobject_cast<QAbstractButton*>(c))
                b->click();
            else
                QTest::mouseClick(c, Qt::LeftButton);
        } else if (verb == "check") {
            // Any non-zero number checks the box. On a control that is not a button the step does
            // nothing and logs nothing.
            if (auto* b = qobject_cast<QAbstractButton*>(c))
                b->setChecked(rest.toInt() != 0);
        } else if (verb == "text") {
            // The whole text is replaced. On a drop-down list that is not editable the step does
            // nothing.
            if (auto* e = qobject_cast<QLineEdit*>(c))
                e->setText(rest);
            else if (auto* box = qobject_cast<QComboBox*>(c); box && box->isEditable())
                box->setEditText(rest);
        } else if (verb == "choose") {
            if (auto* box = qobject_cast<QComboBox*>(c)) {
                box->setCurrentIndex(rest.toInt());
                // setCurrentIndex alone does not emit activated, the signal of a user's choice, so
                // it is emitted here to run the program's handlers for that choice.
                emit box->activated(rest.toInt());
            }
        } else if (verb == "page") {
            if (auto* pages = qobject_cast<QTabWidget*>(c))
                pages->setCurrentIndex(rest.toInt());
        } else if (verb == "focus") {
            c->setFocus();
        } else if (verb == "rpress") {
            QTest::mousePress(c, Qt::RightButton);
        } else if (verb == "rrelease") {
            QTest::mouseRelease(c, Qt::RightButton);
        } else if (verb == "move") {
            // Exactly two numbers are taken as a position inside the control; anything else moves
            // to the centre.
            const QStringList at = rest.split(' ', Qt::SkipEmptyParts);
            if (at.size() == 2)
                QTest::mouseMove(c, QPoint(at[0].toInt(), at[1].toInt()));
            else
                QTest::mouseMove(c);
        } else if (verb == "dump") {
            QString state = "dump " + name;
            state += QString(" visible=%1 enabled=%2 at=%3,%4")
                         .arg(c->isVisible())
                         .arg(c->isEnabled())
                         .arg(c->x())
                         .arg(c->y());
            // The first matching kind wins, and the window branch comes last, so a window is
            // described by its title only when it is none of the listed controls.
            if (auto* b = qobject_cast<QAbstractButton*>(c))
                state += QString(" checked=%1 text=%2").arg(b->isChecked()).arg(b->text());
            else if (auto* e = qobject_cast<QLineEdit*>(c))
                state += " text=" + e->text();
            else if (auto* l = qobject_cast<QLabel*>(c))
                state += QString(" picture=%1x%2 text=%3")
                             .arg(l->pixmap().width())
                             .arg(l->pixmap().height())
                             .arg(l->text());
            else if (auto* box = qobject_cast<QComboBox*>(c))
                state += QString(" index=%1").arg(box->currentIndex());
            else if (auto* bar = qobject_cast<QProgressBar*>(c))
                state += QString(" value=%1").arg(bar->value());
            else if (auto* view = qobject_cast<QAbstractItemView*>(c))
                state += QString(" rows=%1 columns=%2 current=%3")
                             .arg(view->model() ? view->model()->rowCount() : 0)
                             .arg(view->model() ? view->model()->columnCount() : 0)
                             .arg(view->currentIndex().row());
            else if (c->isWindow())
                state +=
                    QString(" minimized=%1 title=%2").arg(c->isMinimized()).arg(c->windowTitle());
            Log(state);
            if (auto* view = qobject_cast<QAbstractItemView*>(c))
                for (const QString& line : ItemLines(name, view))
                    Log(line);
        } else if (verb == "watch") {
            // The first text is logged at once; later changes are logged by CheckWatches.
            watches_.push_back({c, name, ControlText(c)});
            Log("watch " + name + " text=" + watches_.back().text);
            timer_.setInterval(kTickMs);
        } else {
            // The whole step is logged, and the script goes on.
            Log("unknown " + step);
        }
    }

    QStringList steps_;
    QString log_;
    int deadlineMs_;
    QElapsedTimer clock_;
    // Invalid while no pause is running.
    QElapsedTimer pause_;
    QTimer timer_;
    // Empties when the current window is destroyed, and later steps on controls then log
    // "missing".
    QPointer<QWidget> current_;
    bool pending_ = false;
    bool expired_ = false; // the deadline has passed
    std::optional<QCursor> hand_;
    std::vector<Watch> watches_;
};

} // namespace

void InstallWindowScript(std::optional<QCursor> handCursor) {
    const char* script = std::getenv("WD_WINDOW_SCRIPT");
    // Without the variable nothing is created: no filter, no timer and no log.
    if (!script)
        return;
    QFile file(QString::fromLocal8Bit(script));
    QStringList steps;
    // A file that cannot be opened gives no steps, but the deadline and the logging still run.
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&file);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            // Only a '#' at the start of a trimmed line begins a comment; a '#' after a step stays
            // part of it.
            if (!line.isEmpty() && !line.startsWith('#'))
                steps << line;
        }
    }
    const char* log = std::getenv("WD_WINDOW_LOG");
    const char* deadline = std::getenv("WD_WINDOW_DEADLINE");
    // A deadline of 0, below zero or not a number falls back to kDefaultDeadlineMs.
    const int ms = deadline ? std::atoi(deadline) : 0;
    new WindowScript(steps, log ? QString::fromLocal8Bit(log) : QString(),
                     ms > 0 ? ms : kDefaultDeadlineMs, std::move(handCursor));
}

} // namespace wd::platform
