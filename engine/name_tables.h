#pragma once
// The name tables wddrv1.oxv and wddrv2.oxv: hostile Java applets and ActiveX controls
// (vandals) known by the CRC-32 of their first 8,192 bytes and of their whole content.
// Loaded at step 848 of the initialisation and again by scan function 15.
#include "library_state.h"

#include "wd/tables/table_signature.h"

#include <cstdint>

namespace wd::engine {

// One entry of the name table in memory: a record unscrambled and checked.
#pragma pack(push, 1)
struct NameEntry {
    uint32_t Flags; // bit 0: from wddrv2.oxv; bit 31: reported under the generic name
    uint32_t CrcWhole;
    uint32_t CrcFirst;
    uint16_t Kind;  // 1 Java applet, 3 and 4 ActiveX control, others unknown
    uint16_t Check; // 0 once checked
    uint8_t Unread[8];
    char Name[20]; // ended by a NUL after its last character that is not a space
};
#pragma pack(pop)
static_assert(sizeof(NameEntry) == kNameEntrySize);

// Reads both files into the set's name table, each checked against the proof first (a
// file that is there but not the one signed: status 16). Without a proof, the signature
// file beside table file 1 is read and verified for it. The table in the set is replaced
// only when the load succeeds. Answers 1 (status 0) or 0.
int LoadNameTables(TableSet& set, const tables::TableManifest* proof);

// Reads the file open on handle, size bytes, from its start and compares its SHA-256
// with expected (null: no hash published, which never matches). The file position is
// left at the end. Answers 1 on a match, 0 on a read failure (status kept), and sets
// status 16 on a mismatch.
int FileMatchesProof(int32_t handle, int32_t size, const tables::Sha256* expected);

} // namespace wd::engine
