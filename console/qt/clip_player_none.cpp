// A build without Qt Multimedia plays no clip.
#include "wd/console/clip_player.h"

namespace wd::console {

namespace {

class NoClipPlayer : public ClipPlayer {
public:
    bool Open(const QString&) override { return false; }
    void Play(QWidget*) override {}
    qint64 DurationMs() const override { return -1; }
};

} // namespace

std::unique_ptr<ClipPlayer> CreateClipPlayer() {
    return std::make_unique<NoClipPlayer>();
}

} // namespace wd::console
