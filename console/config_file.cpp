#include "wd/console/config_file.h"

#include <cstring>
#include <optional>

#include "wd/common/message_table.h"
#include "wd/common/paths.h"
#include "wd/common/registry_values.h"
#include "wd/common/settings.h"
#include "wd/common/strings.h"
#include "wd/console/file_helpers.h"
#include "wd/console/message_boxes.h"
#include "wd/console/password.h"
#include "wd/platform/drives.h"
#include "wd/platform/errors.h"
#include "wd/platform/files.h"
#include "wd/platform/registry.h"
#include "wd/platform/whole_file.h"

namespace wd::console {

namespace pf = wd::platform;

TConfigRecord ConfigRecord{};
std::string ProductFolder;
std::string ConfigReadName;
std::string ConfigWriteName;

namespace {

// Set when the settings come from a file of the user's choice.
bool ReadNameChosen = false;

// What ConfigWriteName held when this console last read or wrote it: its first bytes
// (up to a whole image), or nothing when it could not be read. Another console's save
// since then changes them.
struct SeenFile {
    std::string name; // the ConfigWriteName it was noted for; empty: nothing noted
    std::optional<std::string> bytes;
};
SeenFile Seen;

bool IsWriteFile(const std::string& name) {
    if (name == ConfigWriteName)
        return true;
    const std::string host = pf::ResolvePath(name);
    return !host.empty() && host == pf::ResolvePath(ConfigWriteName);
}

// The first kConfigSize bytes of the file (fewer when it is shorter); nothing when it
// cannot be opened.
std::optional<std::string> ReadImageBytes(const std::string& name) {
    std::unique_ptr<TMyFile> file;
    if (!OpenMyFile(file, name, OPEN_READ))
        return std::nullopt;
    std::string bytes(kConfigSize, '\0');
    file->ReadBlock(bytes.data(), kConfigSize);
    bytes.resize(file->BytesRead);
    CloseMyFile(file);
    return bytes;
}

} // namespace

bool ReadConfigFile(const std::string& name, TConfigRecord& record) {
    const std::optional<std::string> bytes = ReadImageBytes(name);
    if (IsWriteFile(name))
        Seen = {ConfigWriteName, bytes};
    if (!bytes || bytes->size() < kConfigSize)
        return false;
    std::array<uint8_t, kConfigSize> buffer{};
    std::memcpy(buffer.data(), bytes->data(), kConfigSize);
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
    // The file holds the hashed password: a new one is the user's alone.
    pf::WholeFileOptions options;
    options.newFileMode = 0600;
    const std::string bytes(reinterpret_cast<const char*>(image.data()), image.size());
    if (pf::WriteWholeFile(target, bytes, options) != pf::ERROR_SUCCESS)
        return false;
    if (IsWriteFile(name))
        Seen = {ConfigWriteName, bytes};
    return true;
}

bool ConfigFileChanged() {
    return !Seen.name.empty() && Seen.name == ConfigWriteName &&
           ReadImageBytes(ConfigWriteName) != Seen.bytes;
}

SaveCheck CheckBeforeSave() {
    if (!ConfigFileChanged())
        return SaveCheck::Save;
    const uint16_t answer =
        AskYesNoCancel(common::MsgText("Config changed") + "\r\n" + ConfigWriteName, 0);
    if (answer == mbYes)
        return SaveCheck::Save;
    if (answer != mbNo)
        return SaveCheck::Kept;
    if (!ReadConfigFile(ConfigWriteName, ConfigRecord))
        ShowError(common::MsgText("Config. corrupted"), 0);
    return SaveCheck::Reloaded;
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

void FallBackFromChosenFile() {
    ShowError(ConfigReadName + " - " + common::MsgText("Config not read"), 0);
    ReadConfigFile(ConfigWriteName, ConfigRecord);
}

void SetConfigReadName(const std::string& name) {
    ConfigReadName = common::ShortStr(name);
    ReadNameChosen = true;
}

std::string RcmFileName() {
    return SuiteFileName("Rcm");
}

std::string ProductPath(const std::string& name) {
    return common::ShortStr(ProductFolder + name);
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
    Seen = {};
    ConfigRecord = FreshConfig();
}

void EndConfigUnit() {
    ProductFolder.clear();
}

} // namespace wd::console
