// Finding and reading the message-table file.
#include <cstdint>

#include "wd/common/message_table.h"
#include "wd/common/paths.h"
#include "wd/common/strings.h"
#include "wd/common/switches.h"
#include "wd/platform/files.h"

namespace wd::common {
namespace {

namespace plat = wd::platform;

// A path counts as a file only when its attributes can be read and they do not mark a folder, so
// an unreadable path is never taken for a file.
bool FileExists(const std::string& name) {
    const std::uint32_t attributes = plat::GetFileAttributes(name);
    return attributes != plat::INVALID_FILE_ATTRIBUTES &&
           !(attributes & plat::FILE_ATTRIBUTE_DIRECTORY);
}

// The whole file; false when it cannot be opened, or a read fails (text then holds what
// was read before the failure).
bool ReadWholeFile(const std::string& name, std::string& text) {
    const plat::FileHandle file = plat::OpenFile(name, plat::ACCESS_READ, plat::OPEN_EXISTING);
    if (file == plat::INVALID_FILE_HANDLE)
        return false;
    bool ok = true;
    // The file is read in 64 KiB pieces into a stack buffer until a read returns zero bytes, which
    // is the end of the file.
    char buffer[64 * 1024];
    for (;;) {
        std::uint32_t done = 0;
        if (!plat::ReadFile(file, buffer, sizeof buffer, done)) {
            ok = false;
            break;
        }
        if (done == 0)
            break;
        text.append(buffer, done);
    }
    // The handle is closed on every path once the file is open, and a failed close also makes the
    // result false.
    return plat::CloseFile(file) && ok;
}

} // namespace

// With no switch object, as in the updater, or with no /MSG value, the extension stays "MSG";
// "/MSG=ENG" gives "ENG".
void ReadMsgExtension() {
    std::string value;
    if (Switches) {
        Switches->Parse();
        Switches->Find("MSG", value);
    }
    MsgExtension = value.empty() ? "MSG" : value;
}

bool LoadMessageTableFor(const std::string& programPath, TableLookup lookup) {
    // Reset first, so a failed load never leaves the table from an earlier load in place.
    MessageTable.reset();
    std::string name;
    if (lookup == TableLookup::FixedMsg) {
        // ExeWithExtFor cuts the extension to four characters, and ShortStr cuts the name to 255.
        name = ShortStr(ExeWithExtFor(programPath, "MSG"));
    } else {
        // For C:\WD\CONS.EXE with the extension ENG, C:\WD\CONS.ENG is tried first, then
        // C:\WD\CONS.MSG.
        name = WithExtension(programPath, MsgExtension);
        if (!FileExists(name))
            name = WithExtension(programPath, "MSG");
    }
    if (!FileExists(name))
        return false;

    std::string text;
    const bool ok = ReadWholeFile(name, text);
    // Even a partly read text is parsed, so the entries read before a failure are kept while false
    // is returned.
    MessageTable = ParseMessageTable(text);
    return ok;
}

bool LoadMessageTable(TableLookup lookup) {
    return LoadMessageTableFor(ProgramFileName(), lookup);
}

} // namespace wd::common
