/*
 * Sets up and clears the state the shared units keep for each kind of program. The console and the
 * monitor get a switch object, whose values the monitor cuts to 255 characters, and read their
 * message file by the /MSG extension; the updater has no switches and reads only the ".MSG" file.
 * StopSharedUnits returns every global to its empty state.
 */
#include "wd/common/startup.h"

#include "wd/common/message_table.h"
#include "wd/common/settings.h"
#include "wd/common/strings.h"
#include "wd/common/switches.h"

namespace wd::common {

void StartSharedUnits(ProgramKind kind) {
    if (kind != ProgramKind::Updater) {
        Switches = std::make_unique<TSwitchesClass>(
            kind == ProgramKind::Monitor ? kShortStringLength : std::string::npos);
        // Must run before LoadMessageTable, since WithFallback chooses the file by MsgExtension.
        ReadMsgExtension();
        LoadMessageTable(TableLookup::WithFallback);
    } else {
        LoadMessageTable(TableLookup::FixedMsg);
    }

    if (kind == ProgramKind::Console) {
        InterfaceFont = InterfaceFontName(FontSource::SharedSettings);
        const std::string language = LocalText("Interface", "Interface Language");
        InterfaceJapanese = language == "Japanese";
        InterfaceHebrew = language == "Hebrew";
    } else if (kind == ProgramKind::Updater) {
        InterfaceFont = InterfaceFontName(FontSource::MessageTable);
    }
}

void StopSharedUnits() {
    InterfaceFont.clear();
    InterfaceJapanese = false;
    InterfaceHebrew = false;
    FreeMessageTable();
    MsgExtension.clear();
    Switches.reset();
}

} // namespace wd::common
