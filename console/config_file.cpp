#include "wd/console/config_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "wd/common/message_table.h"
#include "wd/common/paths.h"
#include "wd/common/registry_values.h"
#include "wd/common/settings.h"
#include "wd/common/strings.h"
#include "wd/console/file_helpers.h"
#include "wd/console/password.h"
#include "wd/platform/drives.h"
#include "wd/platform/files.h"
#include "wd/platform/registry.h"

namespace wd::console {

namespace pf = wd::platform;

TConfigRecord ConfigRecord{};
std::string ProductFolder;
std::string ConfigReadName;
std::string ConfigWriteName;

namespace {

// Set when the settings come from a file of the user's choice.
bool ReadNameChosen = false;

bool WriteAll(int fd, const uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A new file of mode 0600 beside Target, holding Image; its host path, or empty.
std::string WriteBeside(const std::string& target, const std::array<uint8_t, kConfigSize>& image) {
    std::string tmpl = target + ".XXXXXX";
    const int fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return {};
    const bool ok =
        fchmod(fd, 0600) == 0 && WriteAll(fd, image.data(), image.size()) && fsync(fd) == 0;
    if (close(fd) != 0 || !ok) {
        unlink(tmpl.c_str());
        return {};
    }
    return tmpl;
}

void SyncFolder(const std::string& hostFile) {
    const std::string folder = std::filesystem::path(hostFile).parent_path().string();
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

bool ReadConfigFile(const std::string& name, TConfigRecord& record) {
    std::unique_ptr<TMyFile> file;
    if (!OpenMyFile(file, name, OPEN_READ))
        return false;
    std::array<uint8_t, kConfigSize> buffer{};
    file->ReadBlock(buffer.data(), kConfigSize);
    const uint32_t got = file->BytesRead;
    CloseMyFile(file);
    if (got < kConfigSize)
        return false;
    const auto decoded = DecodeConfigImage(buffer);
    if (!decoded)
        return false;
    record = *decoded;
    return true;
}

bool WriteConfigFile(const std::string& name, TConfigRecord& record) {
    const std::string target = pf::ResolvePath(name);
    if (target.empty())
        return false;
    SealPasswordField(record.Password);
    const auto image = EncodeConfigImage(record);
    const std::string written = WriteBeside(target, image);
    if (written.empty())
        return false;
    // The new file takes the place and the attributes of the old one.
    const uint32_t old = pf::GetFileAttributes(target);
    if (std::rename(written.c_str(), target.c_str()) != 0) {
        unlink(written.c_str());
        return false;
    }
    SyncFolder(target);
    if (old != pf::INVALID_FILE_ATTRIBUTES && !(old & pf::FILE_ATTRIBUTE_DIRECTORY))
        pf::SetFileAttributes(target, old & ~pf::FILE_ATTRIBUTE_NORMAL);
    return true;
}

bool LoadConfig() {
    if (!ReadConfigFile(ConfigReadName, ConfigRecord))
        return false;
    if (FieldText(ConfigRecord.LogFile).empty()) {
        SetFieldText(ConfigRecord.LogFile, common::ExeWithExt("LOG"));
        if (!ReadNameChosen)
            WriteConfigFile(ConfigWriteName, ConfigRecord);
    }
    return true;
}

void SetConfigReadName(const std::string& name) {
    ConfigReadName = common::ShortStr(name);
    ReadNameChosen = true;
}

std::string SuiteFileName(const std::string& ext) {
    const std::string key = ext + "FN";
    std::string value = common::ShortStr(common::LocalText("Files", key));
    if (value == key)
        value = "WARDMERE." + ext;
    return ProgramPath(value);
}

std::string RcmFileName() {
    return SuiteFileName("Rcm");
}

std::string ProductPath(const std::string& name) {
    return common::ShortStr(ProductFolder + name);
}

std::string ProgramPath(const std::string& name) {
    return common::ShortStr(common::ExeRelPath(name));
}

void StartConfigUnit() {
    ProductFolder = common::AddBackslash(common::ExeRelPath(""));
    const std::string key = common::MsgText("Registry Key");
    const std::string dir = common::RegReadString(pf::HKEY_LOCAL_MACHINE, key, "directory");
    if (!dir.empty())
        ProductFolder = common::AddBackslash(dir);
    ConfigReadName = SuiteFileName("Cfg");
    ConfigWriteName = ConfigReadName;
    ReadNameChosen = false;
    ConfigRecord = FreshConfig();
}

void EndConfigUnit() {
    ProductFolder.clear();
}

} // namespace wd::console
