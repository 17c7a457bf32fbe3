// The opening clip through Qt Multimedia.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

#include "wd/console/clip_player.h"
#include "wd/platform/timer.h"

namespace wd::console {

namespace {

// How long opening may take before the clip counts as refused.
constexpr int kOpenLimitMs = 3000;

// Plays through one QMediaPlayer: Open blocks until loading settles, Play creates the video
// surface once, and Finished is sent once per play.
class MultimediaClipPlayer : public ClipPlayer {
public:
    MultimediaClipPlayer() {
        connect(&player_, &QMediaPlayer::mediaStatusChanged, this,
                [this](QMediaPlayer::MediaStatus status) {
                    // End of media, invalid media and any error all count as the end, so a failing
                    // clip still releases a FormHide that is waiting.
                    if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
                        Finish();
                });
        connect(&player_, &QMediaPlayer::errorOccurred, this, [this] { Finish(); });
    }

    bool Open(const QString& file) override {
        player_.setSource(QUrl::fromLocalFile(file));
        // Loading runs in the background; wait for its verdict, bounded.
        QEventLoop wait;
        // The lambda quits as soon as the status leaves LoadingMedia; the single-shot timer quits
        // after kOpenLimitMs regardless.
        auto verdict = connect(&player_, &QMediaPlayer::mediaStatusChanged, &wait,
                               [&wait](QMediaPlayer::MediaStatus s) {
                                   if (s != QMediaPlayer::LoadingMedia)
                                       wait.quit();
                               });
        QTimer::singleShot(kOpenLimitMs, &wait, &QEventLoop::quit);
        // If loading settled before this point no further status change may come, so the loop is
        // only entered while still loading.
        if (player_.mediaStatus() == QMediaPlayer::LoadingMedia)
            wait.exec();
        // The lambda holds the local loop by reference; disconnecting it keeps later status
        // changes away from the loop once it is gone.
        disconnect(verdict);
        const auto status = player_.mediaStatus();
        // A timeout that leaves the player still loading gives false, as does any error.
        return player_.error() == QMediaPlayer::NoError &&
               (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia ||
                status == QMediaPlayer::BufferingMedia);
    }

    void Play(QWidget* surface) override {
        // The first Play lays a video widget over the whole surface with no margins; later plays
        // reuse it.
        if (!video_) {
            video_ = new QVideoWidget(surface);
            video_->setObjectName("vidAvi");
            auto* layout = new QVBoxLayout(surface);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(video_);
            player_.setVideoOutput(video_);
        }
        // Reset so Finished can be sent again for this play.
        finished_ = false;
        player_.play();
    }

    qint64 DurationMs() const override {
        const qint64 d = player_.duration();
        // A zero or unknown duration is reported as -1.
        return d > 0 ? d : -1;
    }

private:
    // Both mediaStatusChanged and errorOccurred may report the same end; finished_ keeps Finished
    // to one emission.
    void Finish() {
        if (finished_)
            return;
        finished_ = true;
        emit Finished();
    }

    QMediaPlayer player_;
    QVideoWidget* video_ = nullptr;
    bool finished_ = false;
};

} // namespace

std::unique_ptr<ClipPlayer> CreateClipPlayer() {
    return std::make_unique<MultimediaClipPlayer>();
}

} // namespace wd::console
