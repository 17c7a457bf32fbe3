// The registry store on top of its text (registry_text.h).
#include "wd/platform/registry.h"

#include "folders.h"
#include "last_error.h"
#include "registry_text.h"
#include "wd/platform/errors.h"
#include "wd/platform/whole_file.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace wd::platform {
namespace {

using detail::KeyPath;
using detail::ReturnLastError;

// Holds the handles handed out by RegOpenKey and RegCreateKey, each mapped to the full path it was
// opened with. Later calls re-read the store by that path, so a handle keeps working even if its
// key later leaves the store. New handles count upward from next, under the mutex.
struct OpenKeys {
    std::mutex lock;
    std::map<HKEY, KeyPath> keys;
    HKEY next = 0x1000;
};

OpenKeys& Keys() {
    // Function-local static, built on first use.
    static OpenKeys keys;
    return keys;
}

// The key path of a root or an open key.
std::optional<KeyPath> PathOf(HKEY key) {
    // Roots are answered without the lock. HKEY_CLASSES_ROOT maps to
    // HKEY_LOCAL_MACHINE\SOFTWARE\Classes, just as ParseKeyPath spells that name.
    switch (key) {
    case HKEY_CLASSES_ROOT:
        return KeyPath{"HKEY_LOCAL_MACHINE", "SOFTWARE", "Classes"};
    case HKEY_CURRENT_USER:
        return KeyPath{"HKEY_CURRENT_USER"};
    case HKEY_LOCAL_MACHINE:
        return KeyPath{"HKEY_LOCAL_MACHINE"};
    case HKEY_USERS:
        return KeyPath{"HKEY_USERS"};
    }
    OpenKeys& k = Keys();
    std::lock_guard<std::mutex> guard(k.lock);
    auto it = k.keys.find(key);
    if (it == k.keys.end())
        return std::nullopt;
    // Returned as a copy, so it stays usable after the lock is released.
    return it->second;
}

std::optional<KeyPath> Below(HKEY parent, const std::string& path) {
    std::optional<KeyPath> base = PathOf(parent);
    if (!base)
        return std::nullopt;
    // The path is joined as text and parsed again, so doubled separators fall away, an empty path
    // names the parent, and a path holding "]" or a line break is refused.
    return detail::ParseKeyPath(detail::KeyPathText(*base) + "\\" + path);
}

HKEY Register(const KeyPath& path) {
    OpenKeys& k = Keys();
    std::lock_guard<std::mutex> guard(k.lock);
    HKEY key = k.next++;
    k.keys.emplace(key, path);
    return key;
}

// The store's text, the defaults while it does not exist. A store that exists but
// cannot be read fails every call with the error of the read, and is never rewritten.
struct Store {
    std::string text;
    uint32_t error = ERROR_SUCCESS;
    bool stored = false; // the text is the file's, not the defaults
};

Store ReadStore() {
    std::optional<std::string> text = ReadWholeFile(RegistryFile());
    // errno from the failed read tells a missing file apart from any other failure.
    if (text)
        return {*text, ERROR_SUCCESS, true};
    if (errno == ENOENT)
        return {DefaultRegistryText()};
    return {{}, WinErrorFromErrno(errno)};
}

// Applies a change to the store under its lock file: read, change, replace.
template <typename Change> uint32_t Update(Change change) {
    std::string file = RegistryFile();
    if (!detail::MakeFolders(detail::ParentFolder(file)))
        return ERROR_PATH_NOT_FOUND;
    // The lock is a separate ".lock" file held with flock from the read through the write, so
    // updates that take it run one at a time.
    int lock = open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
        return WinErrorFromErrno(errno);
    flock(lock, LOCK_EX);
    const Store before = ReadStore();
    uint32_t err = before.error;
    if (!err) {
        std::string after = change(before.text);
        // An unchanged, stored file is not rewritten.
        if (after != before.text || !before.stored)
            err = WriteWholeFile(file, after);
    }
    close(lock); // also releases the lock
    return err;
}

// Each value takes exactly one line of the store text, so a line break in a name or text is
// refused.
bool Writable(const std::string& s) {
    return s.find_first_of("\r\n") == std::string::npos;
}

uint32_t Query(HKEY key, const std::string& name, detail::RegValue& value) {
    std::optional<KeyPath> path = PathOf(key);
    if (!path)
        return ERROR_INVALID_HANDLE;
    // Reads take no lock. Errors are returned without setting the last error; the public query
    // functions do that.
    const Store store = ReadStore();
    if (store.error)
        return store.error;
    auto found = detail::RegTextFind(store.text, *path, name);
    if (!found)
        return ERROR_FILE_NOT_FOUND;
    value = *found;
    return ERROR_SUCCESS;
}

uint32_t Set(HKEY key, const std::string& name, const detail::RegValue& value) {
    std::optional<KeyPath> path = PathOf(key);
    if (!path)
        return ReturnLastError(ERROR_INVALID_HANDLE);
    if (!Writable(name) || !Writable(value.text))
        return ReturnLastError(ERROR_INVALID_PARAMETER);
    return ReturnLastError(Update(
        [&](const std::string& text) { return detail::RegTextSet(text, *path, name, value); }));
}

} // namespace

std::string RegistryFile() {
    std::string file = detail::EnvText("WD_REGISTRY");
    // A non-empty WD_REGISTRY names the file; otherwise it lies in the data folder.
    return file.empty() ? detail::DataFolder() + "/registry.reg" : file;
}

std::string DefaultRegistryText() {
    // Stands in for the file until the first update writes it.
    return "REGEDIT4\n"
           "\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.html]\n"
           "@=\"htmlfile\"\n"
           "\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\htmlfile\\shell\\open\\command]\n"
           "@=\"\\\"xdg-open.EXE\\\" \\\"%1\\\"\"\n";
}

uint32_t RegOpenKey(HKEY parent, const std::string& path, HKEY& key) {
    key = 0;
    if (!PathOf(parent))
        return ReturnLastError(ERROR_INVALID_HANDLE);
    std::optional<KeyPath> full = Below(parent, path);
    if (!full)
        return ReturnLastError(ERROR_INVALID_PARAMETER);
    // A root alone always opens without reading the store. A deeper key exists when some section
    // names it or any key below it.
    if (full->size() > 1) {
        const Store store = ReadStore();
        if (store.error)
            return ReturnLastError(store.error);
        if (!detail::RegTextKeyExists(store.text, *full))
            return ReturnLastError(ERROR_FILE_NOT_FOUND);
    }
    key = Register(*full);
    return ReturnLastError(ERROR_SUCCESS);
}

uint32_t RegCreateKey(HKEY parent, const std::string& path, HKEY& key) {
    key = 0;
    if (!PathOf(parent))
        return ReturnLastError(ERROR_INVALID_HANDLE);
    std::optional<KeyPath> full = Below(parent, path);
    if (!full)
        return ReturnLastError(ERROR_INVALID_PARAMETER);
    if (full->size() > 1) {
        const Store store = ReadStore();
        if (store.error)
            return ReturnLastError(store.error);
        // The first read only tests for the key. Update reads the store again under the lock, and
        // RegTextAddKey leaves a key that has gained a section meanwhile as it is.
        uint32_t err = detail::RegTextKeyExists(store.text, *full)
                           ? ERROR_SUCCESS
                           : Update([&](const std::string& text) {
                                 return detail::RegTextAddKey(text, *full);
                             });
        if (err)
            return ReturnLastError(err);
    }
    key = Register(*full);
    return ReturnLastError(ERROR_SUCCESS);
}

uint32_t RegCloseKey(HKEY key) {
    // Handles in the range of the root constants are never registered, so closing them succeeds.
    // An unknown or already closed handle fails.
    if (key >= HKEY_CLASSES_ROOT && key <= HKEY_USERS)
        return ReturnLastError(ERROR_SUCCESS);
    OpenKeys& k = Keys();
    std::lock_guard<std::mutex> guard(k.lock);
    return ReturnLastError(k.keys.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
}

uint32_t RegQueryString(HKEY key, const std::string& name, std::string& value) {
    value.clear();
    detail::RegValue v;
    if (uint32_t err = Query(key, name, v))
        return ReturnLastError(err);
    // Another type, or data that does not parse, fails as invalid data.
    if (v.type != REG_SZ)
        return ReturnLastError(ERROR_INVALID_DATA);
    value = v.text;
    return ReturnLastError(ERROR_SUCCESS);
}

uint32_t RegQueryDword(HKEY key, const std::string& name, uint32_t& value) {
    value = 0;
    detail::RegValue v;
    if (uint32_t err = Query(key, name, v))
        return ReturnLastError(err);
    if (v.type != REG_DWORD)
        return ReturnLastError(ERROR_INVALID_DATA);
    value = v.number;
    return ReturnLastError(ERROR_SUCCESS);
}

uint32_t RegQueryType(HKEY key, const std::string& name, uint32_t& type) {
    type = REG_NONE;
    detail::RegValue v;
    if (uint32_t err = Query(key, name, v))
        return ReturnLastError(err);
    type = v.type;
    return ReturnLastError(ERROR_SUCCESS);
}

uint32_t RegSetString(HKEY key, const std::string& name, const std::string& value) {
    // The fields are type, text and number, in that order.
    return Set(key, name, detail::RegValue{REG_SZ, value, 0});
}

uint32_t RegSetDword(HKEY key, const std::string& name, uint32_t value) {
    return Set(key, name, detail::RegValue{REG_DWORD, {}, value});
}

uint32_t RegDeleteValue(HKEY key, const std::string& name) {
    std::optional<KeyPath> path = PathOf(key);
    if (!path)
        return ReturnLastError(ERROR_INVALID_HANDLE);
    const Store store = ReadStore();
    if (store.error)
        return ReturnLastError(store.error);
    // A missing value fails before the lock is taken. The delete removes the value's line together
    // with its line end.
    if (!detail::RegTextFind(store.text, *path, name))
        return ReturnLastError(ERROR_FILE_NOT_FOUND);
    return ReturnLastError(Update([&](const std::string& text) {
        return detail::RegTextSet(text, *path, name, std::nullopt);
    }));
}

} // namespace wd::platform
