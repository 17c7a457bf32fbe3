#include "virus_list.h"

#include "library_state.h"
#include "wd/tables/table_format.h"

#include <cstring>

namespace wd::engine {

bool EndVirusList() {
    if (Library.ListHandle != -1 && !EngineClose(Library.ListHandle))
        return false;
    Library.ListHandle = -1;
    Library.ListPosition = 0;
    return true;
}

void NextVirusName(int first) {
    ScanBlock* block = Library.CurrentBlock;
    if ((first != 0 || Library.ListPosition == 0) && !EndVirusList())
        return;
    // Counted wider than the 16-bit position, so a table of 65,535 records still ends.
    uint32_t next = Library.ListPosition + 1u;
    if (next > Library.Tables.RecordCount) {
        if (EndVirusList())
            block->Status = status::kEndOfList;
        return;
    }
    Library.ListPosition = static_cast<uint16_t>(next);
    if (Library.ListHandle == -1) {
        Library.ListHandle = EngineOpen(block->Table1Path, REQ_OPEN);
        if (Library.ListHandle == -1) {
            // Without the file, the next call starts again instead of going on with a
            // record number that no longer fits the file position.
            Library.ListPosition = 0;
            return;
        }
    }
    uint8_t record[tables::kRecordSize];
    if (EngineRead(Library.ListHandle, record, tables::kRecordSize) !=
        static_cast<int32_t>(tables::kRecordSize)) {
        EngineClose(Library.ListHandle);
        Library.ListHandle = -1;
        Library.ListPosition = 0;
        return;
    }
    tables::ScrambleRecord(record, Library.ListPosition - 1u);
    if (block->VirusName)
        std::memcpy(block->VirusName, record + tables::rec::kName, tables::rec::kNameSize);
    block->Flags = tables::Load32(record + tables::rec::kFlags);
    block->Status = status::kClean;
}

} // namespace wd::engine
