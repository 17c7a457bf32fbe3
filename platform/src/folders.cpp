/*
 * Finds the layer's data folder from the environment and gives the host-path helpers used by the
 * other files: splitting a path at its last slash, making a chain of folders, and flushing a
 * folder's entries.
 */
#include "folders.h"

#include "wd/platform/descriptor.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wd::platform::detail {

std::string EnvText(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string DataFolder() {
    std::string base = EnvText("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored; with HOME unset as well the result is
    // "/.local/share/wardmere".
    if (base.empty() || base.front() != '/')
        base = EnvText("HOME") + "/.local/share";
    return base + "/wardmere";
}

std::string ParentFolder(const std::string& hostPath) {
    size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // "a" gives ".", "/a" gives "/" and "/a/b" gives "/a".
    return slash == 0 ? "/" : hostPath.substr(0, slash);
}

std::string LastComponent(const std::string& hostPath) {
    size_t slash = hostPath.find_last_of('/');
    return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

bool MakeFolders(const std::string& hostPath) {
    struct stat st;
    if (stat(hostPath.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    std::string parent = ParentFolder(hostPath);
    // Recursion climbs to the first folder that exists; at "/" the parent equals the path, which
    // ends the climb.
    if (parent != hostPath && !MakeFolders(parent))
        return false;
    // EEXIST counts as success, since the folder may appear between the stat and the mkdir.
    return mkdir(hostPath.c_str(), 0777) == 0 || errno == EEXIST;
}

void SyncFolder(const std::string& hostFolder) {
    Descriptor fd(open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that cannot be opened is left unsynced, without error.
    if (fd.get() >= 0)
        fsync(fd.get());
}

} // namespace wd::platform::detail
