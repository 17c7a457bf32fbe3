/*
 * Formats a diskette image with the system's mkfs.fat; the image path comes back only when the
 * tool is found and exits with 0.
 */
#include "disk_images.h"

#include <unistd.h>

#include "test_env.h"

namespace wd::test {

std::filesystem::path MakeFatDiskette(const std::filesystem::path& image) {
    const char* tool = nullptr;
    for (const char* candidate : {"/usr/sbin/mkfs.fat", "/sbin/mkfs.fat"})
        if (access(candidate, X_OK) == 0)
            tool = candidate;
    if (tool == nullptr)
        return {};
    const std::string path = image.string();
    // -C creates the image file itself, sized at 1440 blocks of 1 KiB.
    const int exit = RunProgram({tool, "-C", "-F", "12", "-n", "WDTEST", path, "1440"},
                                {.outFile = path + ".log", .errFile = {}});
    return exit == 0 ? image : std::filesystem::path();
}

} // namespace wd::test
