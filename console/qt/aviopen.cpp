/*
 * Shows a frameless, always-on-top window centred on the primary screen and plays the opening clip
 * into a black panel. FormCreate sets Playable from whether the clip file can be read and the
 * player accepts it. showEvent starts playback, and the player's Finished signal sets Done.
 * FormHide waits a bounded time for the clip to end before hiding, so callers check Playable after
 * construction and call FormHide when ready to move on.
 */
#include "wd/console/aviopen.h"

#include <QApplication>
#include <QEventLoop>
#include <QFrame>
#include <QScreen>
#include <QTimer>

#include "wd/common/paths.h"
#include "wd/console/file_helpers.h"
#include "wd/platform/drives.h"
#include "wd/platform/timer.h"

namespace wd::console {

TfrmAviOpen::TfrmAviOpen(std::unique_ptr<ClipPlayer> player, std::string clipFile, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      player_(std::move(player)),
      clipFile_(clipFile.empty() ? common::ExeRelPath("OPEN.AVI") : std::move(clipFile)) {
    setObjectName("TfrmAviOpen");
    setFixedSize(435, 272);
    pnlAvi = new QFrame(this);
    pnlAvi->setObjectName("pnlAvi");
    pnlAvi->setGeometry(1, 1, 433, 270);
    pnlAvi->setStyleSheet("#pnlAvi { background: black; }");
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormCreate();
}

void TfrmAviOpen::FormCreate() {
    Done = 0;
    // The readability check only starts Playable off; a missing player or a refused Open both drop
    // it to 0.
    Playable = TestOpen(clipFile_, OPEN_READ) ? 1 : 0;
    if (!player_) {
        Playable = 0;
        return;
    }
    connect(player_.get(), &ClipPlayer::Finished, this, &TfrmAviOpen::mplAviNotify);
    if (Playable && !player_->Open(QString::fromStdString(platform::ResolvePath(clipFile_))))
        Playable = 0;
}

void TfrmAviOpen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormActivate();
}

void TfrmAviOpen::FormActivate() {
    if (Playable)
        player_->Play(pnlAvi);
}

void TfrmAviOpen::mplAviNotify() {
    Done = 1;
}

void TfrmAviOpen::FormHide() {
    if (Playable && !Done) {
        const qint64 length = player_->DurationMs();
        // For a 4000 ms clip the wait is 4000 plus kClipGraceMs; an unknown length, reported as
        // zero or less, waits kClipUnknownLengthMs instead, and both pass through ScaledMs.
        const qint64 limit = length > 0 ? length + kClipGraceMs : kClipUnknownLengthMs;
        QEventLoop wait;
        connect(player_.get(), &ClipPlayer::Finished, &wait, &QEventLoop::quit);
        QTimer::singleShot(int(platform::ScaledMs(uint32_t(limit))), &wait, &QEventLoop::quit);
        // The end may have come while the connection was made.
        if (!Done)
            wait.exec();
    }
    // Reached whether the clip ended, timed out, or never played.
    hide();
}

} // namespace wd::console
