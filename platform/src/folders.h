#pragma once
// Host folders the layer keeps its files in.
#include <string>

namespace wd::platform::detail {

// $XDG_DATA_HOME/wardmere, else $HOME/.local/share/wardmere (not created here).
std::string DataFolder();

// The value of an environment variable, empty when unset.
std::string EnvText(const char* name);

// The parent folder of a host path ("/a/b" gives "/a", "/a" gives "/").
std::string ParentFolder(const std::string& hostPath);
// The last component of a host path.
std::string LastComponent(const std::string& hostPath);

// Creates a folder and its parents; true when it exists afterwards.
bool MakeFolders(const std::string& hostPath);

// Flushes a folder's entries to disk, so that a name just made there survives a crash;
// a failure is left unsaid, as the file itself is already safe.
void SyncFolder(const std::string& hostFolder);

} // namespace wd::platform::detail
