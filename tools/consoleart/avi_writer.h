#pragma once
// A video-only AVI file of JPEG frames (MJPG), the form the console's opening clip ships in.
#include <QByteArray>
#include <QList>

namespace wd::tools {

// Frames are complete JPEG files of Width x Height, shown FramesPerSecond a second.
QByteArray MjpegAvi(const QList<QByteArray>& frames, int width, int height, int framesPerSecond);

} // namespace wd::tools
