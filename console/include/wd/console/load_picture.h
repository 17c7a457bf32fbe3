#pragma once
// Optional picture files of the console's windows.
#include <string>

class QLabel;

namespace wd::console {

// A FileName without "\" is taken in the program's own folder. When the file can be
// opened for reading and holds a picture, Image shows it; otherwise Image keeps the
// picture it has. True when the picture was replaced.
bool LoadPicture(QLabel* image, const std::string& fileName);

} // namespace wd::console
