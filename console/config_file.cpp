#include "wd/console/config_file.h"

#include "wd/common/message_table.h"
#include "wd/common/paths.h"
#include "wd/common/registry_values.h"
#include "wd/common/settings.h"
#include "wd/common/strings.h"
#include "wd/console/file_helpers.h"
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
    // The file holds the hashed password: a new one is the user's alone.
    pf::WholeFileOptions options;
    options.newFileMode = 0600;
    return pf::WriteWholeFile(
               target, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()),
               options) == pf::ERROR_SUCCESS;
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
    ConfigRecord = FreshConfig();
}

void EndConfigUnit() {
    ProductFolder.clear();
}

} // namespace wd::console
