#include "wd/console/load_picture.h"

#include <QLabel>
#include <QPixmap>

#include "wd/common/paths.h"
#include "wd/console/file_helpers.h"
#include "wd/platform/drives.h"

namespace wd::console {

bool LoadPicture(QLabel* image, const std::string& fileName) {
    const std::string name =
        fileName.find('\\') == std::string::npos ? common::ExeRelPath(fileName) : fileName;
    if (!TestOpen(name, OPEN_READ))
        return false;
    QPixmap picture;
    // A file that opens but holds no picture the reader knows is treated as missing.
    if (!picture.load(QString::fromStdString(platform::ResolvePath(name))))
        return false;
    image->setPixmap(picture);
    return true;
}

} // namespace wd::console
