/*
 * Puts a FIFO, an empty folder or a link to /dev/zero where a file is expected, and later checks
 * that it is still that, so a test can see whether the program under test replaced it.
 */
#include "not_a_file.h"

#include <stdexcept>
#include <sys/stat.h>

namespace wd::test {

std::string NameOf(NotAFile kind) {
    switch (kind) {
    case NotAFile::Fifo:
        return "FIFO";
    case NotAFile::Folder:
        return "folder";
    case NotAFile::Device:
        return "device";
    }
    return "?";
}

void PutNotAFile(NotAFile kind, const std::filesystem::path& at) {
    switch (kind) {
    case NotAFile::Fifo:
        if (mkfifo(at.c_str(), 0644) != 0)
            throw std::runtime_error("cannot make a FIFO");
        break;
    case NotAFile::Folder:
        std::filesystem::create_directory(at);
        break;
    case NotAFile::Device:
        std::filesystem::create_symlink("/dev/zero", at);
        break;
    }
}

bool StillNotAFile(NotAFile kind, const std::filesystem::path& at) {
    struct stat st {};
    if (stat(at.c_str(), &st) != 0)
        return false;
    switch (kind) {
    case NotAFile::Fifo:
        return S_ISFIFO(st.st_mode);
    case NotAFile::Folder:
        // A file written inside the folder also counts as a change.
        return S_ISDIR(st.st_mode) && std::filesystem::is_empty(at);
    case NotAFile::Device:
        // stat follows the link, so the mode is that of /dev/zero, a character device; is_symlink
        // confirms that the link itself was not replaced.
        return S_ISCHR(st.st_mode) && std::filesystem::is_symlink(at);
    }
    return false;
}

} // namespace wd::test
