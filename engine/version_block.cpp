/*
 * Pairs each version path with its text; kVersionBlockSize is taken from the array's size, so an
 * added entry needs no other change.
 */
#include "version_block.h"

namespace wd::engine {

const VersionString kVersionBlock[] = {
    {"\\StringFileInfo\\040904e4\\CompanyName", "Brenholt"},
    {"\\StringFileInfo\\040904e4\\FileDescription", "Tessaron engine shell library"},
    {"\\StringFileInfo\\040904e4\\FileVersion", "1.0.0.1"},
    {"\\StringFileInfo\\040904e4\\ProductName", "Wardmere"},
    {"\\StringFileInfo\\040904e4\\ProductVersion", "1.0"},
};
const size_t kVersionBlockSize = sizeof kVersionBlock / sizeof kVersionBlock[0];

} // namespace wd::engine
