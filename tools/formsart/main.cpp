// formsart: writes the options window's replaceable pictures into the product folder
// from the drawings the console also has built in.
//
//   formsart PRODUCT_FOLDER
//
// Writes PRODUCT_FOLDER/tools.bmp (the top strip) and viruslst.bmp (the Virus List
// page's picture).
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "wd/console/pictures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: formsart PRODUCT_FOLDER\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const struct {
        wd::console::Picture picture;
        const char* file;
    } pictures[] = {
        {wd::console::Picture::ToolsLogo, "tools.bmp"},
        {wd::console::Picture::VirusList, "viruslst.bmp"},
    };
    for (const auto& p : pictures) {
        // A plain 24-bit picture, as the windows' picture files are.
        const QImage image =
            wd::console::BuiltInPicture(p.picture).toImage().convertToFormat(QImage::Format_RGB888);
        if (!image.save(folder.filePath(p.file), "BMP")) {
            std::fprintf(stderr, "formsart: cannot write %s\n", p.file);
            return 1;
        }
    }
    return 0;
}
