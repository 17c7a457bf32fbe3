#pragma once
// The borderless window that plays the opening clip OPEN.AVI before the main window.
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "wd/console/clip_player.h"

class QFrame;

namespace wd::console {

// The wait for the end of the clip: its length and this much more, or the fallback
// when the length is not known; so a player that never reports the end cannot hold the
// program.
inline constexpr int kClipGraceMs = 2000;
inline constexpr int kClipUnknownLengthMs = 30000;

class TfrmAviOpen : public QWidget {
    Q_OBJECT
public:
    // ClipFile: OPEN.AVI in the program folder when empty.
    explicit TfrmAviOpen(std::unique_ptr<ClipPlayer> player, std::string clipFile = {},
                         QWidget* parent = nullptr);

    QFrame* pnlAvi;
    ClipPlayer* mplAvi() const { return player_.get(); }
    uint8_t Done = 0;
    uint8_t Playable = 0;

    // Waits, processing messages, until the clip has ended (bounded), then hides the
    // window.
    void FormHide();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormActivate();
    void mplAviNotify();

    std::unique_ptr<ClipPlayer> player_;
    std::string clipFile_;
};

} // namespace wd::console
