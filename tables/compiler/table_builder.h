#pragma once
// Builds the files of a virus-table set from its source, and on request damages them in
// one chosen way, so that tests get broken sets without any binary fixture.
#include "table_source.h"

#include "wd/tables/table_signature.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace wd::tables {

// The tree of table file 3 spelled out: node number (from 1) of every record, the raw
// link values of every node (byte offsets, 0 none, -1 the first node) and the root.
struct IndexLayout {
    std::vector<uint16_t> nodeOfRecord;
    std::vector<int32_t> left;
    std::vector<int32_t> right;
    uint16_t root = 0;
};

enum class SignatureDamage {
    None,
    Missing,    // no signature file at all
    OtherKey,   // signed, but not with the key given
    FlippedBit, // one bit of the signature changed
    Table1Hash, // table file 1 changed after signing
    Table3Hash, // table file 3 changed after signing
    ModuleHash, // the scan module's hash is not the one signed
};

enum class IndexDamage {
    None,
    DuplicateNode,   // two records name the same node
    NodeZero,        // a record names node 0
    NodeTooHigh,     // a record names node N + 1
    LinkNotMultiple, // a link that is no multiple of the node size
    LinkTooHigh,     // a link at N x node size
    NegativeLink,    // a link of -2
    Cycle,           // a node that links to its parent
    RootZero,
    RootTooHigh,
};

struct BuildOptions {
    std::string privateKeyPem; // signs the set; empty: no signature file
    int table3SizeDelta = 0;   // bytes added (or cut) at the end of table file 3
    int moduleCheckDelta = 0;  // added to the scan module's stored check word
    int moduleLengthDelta = 0; // added to the scan module's stored length word
    SignatureDamage signature = SignatureDamage::None;
    IndexDamage index = IndexDamage::None;
    // Replaces the balanced tree the compiler would build; node numbers and links as given.
    std::optional<IndexLayout> layout;
    // Keeps the records in source order instead of the virus-list order.
    bool keepSourceOrder = false;
};

struct TableSetFiles {
    std::string table1;
    std::string table2;
    std::string table3;
    std::optional<std::string> signature;
    // The name tables (wddrv2.oxv only when an entry goes there) and the macro table.
    std::optional<std::string> names1;
    std::optional<std::string> names2;
    std::optional<std::string> macros;
};

struct BuildResult {
    std::optional<TableSetFiles> files;
    std::string error;
};

BuildResult BuildTableSet(const TableSource& source, const BuildOptions& options);

// The balanced tree over the records' keys, equal keys next to each other.
IndexLayout BalancedIndex(const std::vector<uint16_t>& keysInRecordOrder);

// Comparison of the console's virus-list search (see VirusListKey).
bool VirusListLess(std::string_view a, std::string_view b);

// File names of a set in a folder.
inline constexpr char kTable1Name[] = "WDDRV1.OXN";
inline constexpr char kTable2Name[] = "WDDRV2.OXN";
inline constexpr char kTable3Name[] = "WDDRV3.OXN";

bool WriteTableSet(const TableSetFiles& files, const std::filesystem::path& folder,
                   std::string& error);

} // namespace wd::tables
