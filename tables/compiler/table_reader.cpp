/*
 * Turns a table set back into a text dump plus a list of every problem found. A Reader holds the
 * files, the dump stream and the problem list, and each of its methods adds to both. ReadTableSet
 * calls Signature first, because the manifest it verifies is what Modules compares module hashes
 * against. It then counts records from table file 1's size, dumps the information record, dumps
 * the index with each record, and walks the modules and name tables. LoadTableSet fills the files
 * from a folder: the three table files must exist, and the rest are read only when present.
 */
#include "table_reader.h"

#include "dump_text.h"
#include "name_table_reader.h"

#include "wd/tables/name_table_format.h"
#include "wd/tables/table_format.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace wd::tables {
namespace {

// Writes each byte as two lowercase hex digits, with sep between bytes; a sep of 0 joins them, so
// {0x0a, 0xff} gives "0a ff" with the default and "0aff" with 0.
std::string Hex(const uint8_t* p, size_t n, char sep = ' ') {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        if (i > 0 && sep)
            out += sep;
        out += buf;
    }
    return out;
}

// Turns a raw link into a node number counted from 1, and clears ok when the link points nowhere
// inside the array of nodes.
std::string NodeName(int32_t link, size_t nodes, bool& ok) {
    ok = true;
    if (link == kLinkNone)
        return "none";
    if (link == kLinkFirstNode)
        return "1";
    // A byte offset names the node at offset / kNodeSize, shown one higher: an offset of 2 x
    // kNodeSize is node 3. Negative offsets, offsets off the node size and offsets at or past
    // nodes x kNodeSize fall through as bad.
    if (link > 0 && static_cast<size_t>(link) % kNodeSize == 0 &&
        static_cast<size_t>(link) / kNodeSize < nodes)
        return std::to_string(static_cast<size_t>(link) / kNodeSize + 1);
    ok = false;
    return "bad(" + std::to_string(link) + ")";
}

// Gathers the dump text and the problems for one read; a problem never stops the read, so later
// checks still run on damaged files.
struct Reader {
    const TableSetFiles& files;
    std::ostringstream out;
    std::vector<std::string> problems;

    void Problem(const std::string& what) { problems.push_back(what); }

    // Everything before the last partial record belongs to the information record, so the count is
    // (size - kInfoRecordMinSize) / kRecordSize, rounded down.
    size_t Records() {
        const std::string& t1 = files.table1;
        if (t1.size() < kInfoRecordMinSize) {
            Problem("table file 1 is shorter than 11 bytes");
            return 0;
        }
        size_t n = (t1.size() - kInfoRecordMinSize) / kRecordSize;
        // More records than 65535 cannot all get a node, since node numbers are read as 16-bit
        // words; the count falls back to 0 so no record is read.
        if (n > 0xFFFF) {
            Problem("table file 1 holds more than 65535 records");
            return 0;
        }
        return n;
    }

    void Info(size_t n) {
        const auto* t1 = reinterpret_cast<const uint8_t*>(files.table1.data());
        // The information record is whatever follows the n records, so its size is not fixed.
        size_t tail = files.table1.size() - n * kRecordSize;
        size_t read = std::min(tail, kInfoRecordReadSize);
        const uint8_t* info = t1 + n * kRecordSize;
        uint8_t block[kInfoBlockSize] = {};
        // The block is the last kInfoBlockSize bytes of the part that is read, placed at the
        // block's end; a shorter part leaves the block's front as zeros.
        size_t have = std::min(read, kInfoBlockSize);
        std::copy(info + read - have, info + read, block + kInfoBlockSize - have);
        // Without the marker the format word is shown but counts as 0, so the too-new check below
        // applies only to marked blocks.
        bool marked = Load16(block + kInfoMarkerOffset) == kInfoMarker;
        out << "records " << n << "\n";
        out << "version " << Quoted(info + kVersionTextOffset, kVersionTextSize) << "\n";
        out << "info-record-size " << tail << "\n";
        out << "info-block " << Hex(block, kInfoBlockSize, 0) << "\n";
        out << "format " << Load16(block + kInfoFormatOffset) << (marked ? "" : " (counts as 0)")
            << "\n";
        out << "marker " << (marked ? "AE" : "none") << "\n";
        if (marked && Load16(block + kInfoFormatOffset) >= kFormatTooNew)
            Problem("format version 32 or higher");
        if (tail > kInfoRecordReadSize)
            Problem("the information record is longer than 90 bytes; its end is never read");
    }

    // Dumps record i, zero-based in the file and shown from 1, together with the node the index
    // gave it.
    void Record(size_t i, uint16_t node) {
        uint8_t r[kRecordSize];
        std::copy_n(reinterpret_cast<const uint8_t*>(files.table1.data()) + i * kRecordSize,
                    kRecordSize, r);
        // The stored record is unscrambled with its zero-based index before any field is read.
        ScrambleRecord(r, static_cast<uint32_t>(i));
        uint16_t wild = Load16(r + rec::kWildcards);
        uint8_t length = r[rec::kLength];
        out << "record " << i + 1 << "\n";
        out << "  node " << node << "\n";
        out << "  name " << Quoted(r + rec::kName, rec::kNameSize) << "\n";
        out << "  flags " << Hex32(Load32(r + rec::kFlags)) << "\n";
        out << "  size " << Load16(r + rec::kVirusSize) << "\n";
        for (auto [label, at] :
             {std::pair{"exact-com", rec::kExactCom}, {"exact-exe", rec::kExactExe}}) {
            uint16_t v = Load16(r + at);
            // 0xFFFF stands for any size, which is why the source accepts exact sizes only up to
            // 0xFFFE.
            out << "  " << label << " " << (v == 0xFFFF ? std::string("any") : std::to_string(v))
                << "\n";
        }
        out << "  length " << unsigned(length) << "\n";
        out << "  pattern";
        for (size_t k = 0; k < rec::kPatternSize; ++k) {
            if (k >= 2 && k <= 16 && (wild >> (k - 1)) & 1)
                out << " ??";
            else
                out << " " << Hex(r + rec::kPattern + k, 1);
        }
        out << "\n  wildcards " << Hex32(wild, 4) << "\n";
        // The repair offset has 24 bits, a low word and a high byte; a low word of 0xFFFF alone
        // means no repair, whatever the high byte holds.
        uint32_t repair = Load16(r + rec::kRepairOffsetLow) |
                          (static_cast<uint32_t>(r[rec::kRepairOffsetHigh]) << 16);
        out << "  repair "
            << (Load16(r + rec::kRepairOffsetLow) == 0xFFFF ? std::string("none")
                                                            : Hex32(repair, 6))
            << "\n";
        out << "  repair-data " << Hex(r + rec::kRepairData, rec::kRepairDataSize) << "\n";
        // The length is checked against the pattern's room, not against how many pattern bytes the
        // source gave.
        if (length < 3 || length > rec::kPatternSize)
            Problem("record " + std::to_string(i + 1) + ": pattern length " +
                    std::to_string(length) + " never matches");
    }

    // Each index record serves two roles: its leading 16-bit word names the node of record i, and
    // the two 32-bit words after it are the left and right links of node i + 1.
    void Index(size_t n) {
        const std::string& t3 = files.table3;
        // A wrong size is reported but reading goes on with the whole records that are there.
        if (t3.size() != n * kIndexRecordSize + kIndexTailSize) {
            Problem("table file 3 has " + std::to_string(t3.size()) + " bytes, expected " +
                    std::to_string(n * kIndexRecordSize + kIndexTailSize));
        }
        const auto* p = reinterpret_cast<const uint8_t*>(t3.data());
        // have is how many index records table file 3 really holds; records beyond it keep node 0
        // in the dump.
        size_t have = std::min(n, t3.size() / kIndexRecordSize);
        std::vector<uint16_t> nodeOf(n, 0);
        std::vector<int> recordOfNode(n, -1);
        std::vector<std::pair<int, int>> children(n, {-1, -1});
        for (size_t i = 0; i < have; ++i) {
            uint16_t m = Load16(p + i * kIndexRecordSize);
            nodeOf[i] = m;
            // recordOfNode maps node - 1 to its record, so a node claimed a second time is caught
            // here, and the later claim is left out of the map.
            if (m == 0 || m > n)
                Problem("record " + std::to_string(i + 1) + " names node " + std::to_string(m));
            else if (recordOfNode[m - 1] >= 0)
                Problem("node " + std::to_string(m) + " is named twice");
            else
                recordOfNode[m - 1] = static_cast<int>(i);
        }
        // The root word follows the last index record and is read only when the file is long
        // enough to hold it.
        if (t3.size() >= n * kIndexRecordSize + kIndexTailSize) {
            uint16_t root = Load16(p + n * kIndexRecordSize);
            out << "root " << root << "\n";
            // With no records there is no node to point at, so the root is not checked.
            if (n > 0 && (root == 0 || root > n))
                Problem("the root names node " + std::to_string(root));
        }
        for (size_t i = 0; i < n; ++i)
            Record(i, nodeOf[i]);
        for (size_t i = 0; i < have; ++i) {
            bool okL = true, okR = true;
            int32_t l = static_cast<int32_t>(Load32(p + i * kIndexRecordSize + 2));
            int32_t r = static_cast<int32_t>(Load32(p + i * kIndexRecordSize + 6));
            out << "node " << i + 1 << " record "
                << (recordOfNode[i] >= 0 ? std::to_string(recordOfNode[i] + 1) : "none") << " left "
                << NodeName(l, n, okL) << " right " << NodeName(r, n, okR) << "\n";
            if (!okL || !okR)
                Problem("node " + std::to_string(i + 1) + " has a link outside the node array");
            // Links that failed NodeName count as no child, so the cycle search only follows links
            // that stay inside the array.
            children[i] = {okL ? LinkIndex(l) : -1, okR ? LinkIndex(r) : -1};
        }
        if (HasCycle(children))
            Problem("the tree leads back into itself");
    }

    // Turns a link that NodeName accepted into a zero-based node index, with -1 for no link.
    static int LinkIndex(int32_t link) {
        if (link == kLinkNone)
            return -1;
        return link == kLinkFirstNode ? 0
                                      : static_cast<int>(link / static_cast<int32_t>(kNodeSize));
    }

    // A depth-first walk without recursion; each stack entry holds a node and how many of its two
    // links have been followed. Reaching a node still on the current path means a loop, a node
    // linking to itself included. A node reached again after it was finished, from a second
    // parent, does not count as a cycle.
    static bool HasCycle(const std::vector<std::pair<int, int>>& children) {
        enum : uint8_t { kNew, kOnPath, kDone };
        std::vector<uint8_t> mark(children.size(), kNew);
        std::vector<std::pair<int, int>> stack; // node, links followed
        for (size_t start = 0; start < children.size(); ++start) {
            if (mark[start] != kNew)
                continue;
            stack.push_back({static_cast<int>(start), 0});
            mark[start] = kOnPath;
            while (!stack.empty()) {
                auto& [node, next] = stack.back();
                if (next == 2) {
                    mark[static_cast<size_t>(node)] = kDone;
                    stack.pop_back();
                    continue;
                }
                int child = next++ == 0 ? children[static_cast<size_t>(node)].first
                                        : children[static_cast<size_t>(node)].second;
                if (child < 0)
                    continue;
                if (mark[static_cast<size_t>(child)] == kOnPath)
                    return true;
                if (mark[static_cast<size_t>(child)] == kNew) {
                    mark[static_cast<size_t>(child)] = kOnPath;
                    stack.push_back({child, 0});
                }
            }
        }
        return false;
    }

    // Table file 2 is a chain of modules, each a head holding a 16-bit length and a 16-bit check
    // word, followed by that many code bytes; the next module starts at the end of the code.
    void Modules(const TableManifest* manifest) {
        const auto* p = reinterpret_cast<const uint8_t*>(files.table2.data());
        size_t size = files.table2.size();
        size_t offset = 0;
        while (offset < size) {
            // A cut head or body ends the walk, since the next module's offset cannot be known
            // past it.
            if (size - offset < kModuleHeadSize) {
                Problem("table file 2 ends inside a module head at " + std::to_string(offset));
                return;
            }
            uint16_t length = Load16(p + offset);
            uint16_t stored = Load16(p + offset + 2);
            size_t end = offset + kModuleHeadSize + length;
            out << "module " << offset << " length " << length << " check " << Hex32(stored, 4);
            if (end > size) {
                out << " truncated\n";
                Problem("the module at " + std::to_string(offset) + " runs past the file's end");
                return;
            }
            // The check word is computed over the unscrambled code, so a copy is unscrambled and
            // the file's bytes stay as stored.
            std::vector<uint8_t> code(p + offset + kModuleHeadSize, p + end);
            ScrambleModule(code.data(), code.size());
            bool checkOk = CheckWord(code.data(), code.size()) == stored;
            out << (checkOk ? " ok" : " bad-check") << "\n";
            if (!checkOk)
                Problem("the module at " + std::to_string(offset) + " fails its check word");
            if (manifest) {
                // The manifest keys module hashes by their offset in the file, and the hash covers
                // the head as well as the code.
                const Sha256* h = manifest->ModuleHash(static_cast<uint32_t>(offset));
                if (!h || *h != Sha256Of({p + offset, end - offset}))
                    Problem("the module at " + std::to_string(offset) + " is not the one signed");
            }
            offset = end;
        }
        if (size == 0)
            Problem("table file 2 holds no scan module");
    }

    // The manifest is stored in the caller's optional, so the returned pointer stays good after
    // this call. Null means the module hashes are not compared.
    const TableManifest* Signature(const PublicKey* key, std::optional<TableManifest>& manifest) {
        if (!files.signature) {
            out << "signature missing\n";
            Problem("no signature file");
            return nullptr;
        }
        // Without a key the signature file is only noted, and no file hash is checked.
        if (!key) {
            out << "signature present, not checked\n";
            return nullptr;
        }
        manifest = VerifySignatureFile(*files.signature, *key);
        out << "signature " << (manifest ? "verified" : "does not verify") << "\n";
        if (!manifest) {
            Problem("the signature file does not verify");
            return nullptr;
        }
        auto check = [&](TableRole role, const std::string& bytes) {
            const Sha256* h = manifest->FileHash(role);
            if (!h || *h != Sha256Of(Bytes(bytes)))
                Problem(std::string(TableRoleName(role)) + " is not the file signed");
        };
        check(TableRole::Table1, files.table1);
        check(TableRole::Table2, files.table2);
        check(TableRole::Table3, files.table3);
        // The name tables may be left out; the ones present must be signed.
        if (files.names1)
            check(TableRole::Names1, *files.names1);
        if (files.names2)
            check(TableRole::Names2, *files.names2);
        if (files.macros)
            check(TableRole::Macros, *files.macros);
        return &*manifest;
    }
};

} // namespace

// Runs the checks in one order and adds the problems as lines at the end of the dump, after
// everything else.
ReadReport ReadTableSet(const TableSetFiles& files, const PublicKey* key) {
    Reader r{files, {}, {}};
    std::optional<TableManifest> manifest;
    // Signature runs first, because Modules needs its manifest to check the module hashes.
    const TableManifest* m = r.Signature(key, manifest);
    size_t n = r.Records();
    // Both Info and Index read past the records, so neither runs on a table file 1 too short to
    // hold an information record.
    if (files.table1.size() >= kInfoRecordMinSize) {
        r.Info(n);
        r.Index(n);
    }
    r.Modules(m);
    if (files.names1)
        DumpNameTable(kNameTable1Name, *files.names1, r.out, r.problems);
    if (files.names2)
        DumpNameTable(kNameTable2Name, *files.names2, r.out, r.problems);
    // A missing macro table is a problem, while a missing name table is not.
    if (files.macros)
        DumpMacroTable(*files.macros, r.out, r.problems);
    else
        r.Problem(std::string("no ") + kMacroTableName);
    for (const auto& p : r.problems)
        r.out << "problem " << p << "\n";
    return {r.out.str(), std::move(r.problems)};
}

// On failure error names the file's path, and the files read before it stay filled.
bool LoadTableSet(const std::filesystem::path& folder, TableSetFiles& files, std::string& error) {
    auto read = [&](const char* name, std::string& out) {
        std::ifstream in(folder / name, std::ios::binary);
        if (!in) {
            error = "cannot read " + (folder / name).string();
            return false;
        }
        std::ostringstream s;
        s << in.rdbuf();
        out = s.str();
        return true;
    };
    if (!read(kTable1Name, files.table1) || !read(kTable2Name, files.table2) ||
        !read(kTable3Name, files.table3))
        return false;
    std::string sig;
    std::error_code ec;
    // The exists overload with an error code returns false on an error, so a folder that cannot be
    // checked counts as having no such file.
    if (std::filesystem::exists(folder / kSignatureFileName, ec)) {
        if (!read(kSignatureFileName, sig))
            return false;
        files.signature = std::move(sig);
    } else {
        files.signature.reset();
    }
    const std::pair<const char*, std::optional<std::string>*> optional[] = {
        {kNameTable1Name, &files.names1},
        {kNameTable2Name, &files.names2},
        {kMacroTableName, &files.macros}};
    for (const auto& [name, target] : optional) {
        // Each optional file is reset first, so a TableSetFiles used again keeps no bytes from an
        // earlier folder.
        target->reset();
        if (std::filesystem::exists(folder / name, ec)) {
            std::string bytes;
            if (!read(name, bytes))
                return false;
            *target = std::move(bytes);
        }
    }
    return true;
}

} // namespace wd::tables
