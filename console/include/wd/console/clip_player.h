#pragma once
// The small player behind the opening clip. The program plays the clip through Qt
// Multimedia when the build has it; without it no clip can be opened. Tests put a
// stand-in in.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace wd::console {

class ClipPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Opens a clip file (host path); false when the player refuses it.
    virtual bool Open(const QString& file) = 0;
    // Starts playing into Surface.
    virtual void Play(QWidget* surface) = 0;
    // The clip's length in milliseconds, or -1 while it is not known.
    virtual qint64 DurationMs() const = 0;

signals:
    // The clip ended, or playing it failed.
    void Finished();
};

using ClipPlayerFactory = std::function<std::unique_ptr<ClipPlayer>()>;

// The player this build has: Qt Multimedia's, or one that opens nothing.
std::unique_ptr<ClipPlayer> CreateClipPlayer();

} // namespace wd::console
