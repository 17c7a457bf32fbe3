/*
 * Searches the work buffer's window for the signature node that matches at the lowest position,
 * through the set's index or by walking the node tree with each position's two-byte key. A hit
 * moves the window to begin one byte past the match, records it in Library and answers its record
 * number. A miss empties the window, so repeated calls answer successive hits, then 0.
 */
#include "search.h"

#include "wd/engine/limits.h"

namespace wd::engine {
namespace {

bool NodeMatches(const SignatureNode& node, const uint8_t* at, size_t rem, uint32_t mask) {
    uint8_t length = node.Length;
    if (length < kMinPatternLength || length > kMaxPatternLength || length > rem)
        return false;
    uint16_t wild = node.WildcardMask;
    // Bytes 0 and 1 are the key the tree already matched, so the compare starts at byte 2; bit k-1
    // of the wildcard mask frees byte k.
    for (size_t k = 2; k < length; ++k) {
        if (at[k] != node.Pattern[k] && !(k <= kLastWildcardByte && ((wild >> (k - 1)) & 1)))
            return false;
    }
    // Flags sharing a bit with mask make the node no match, and the caller goes on to the next
    // node with the same key.
    return (node.Flags & mask) == 0;
}

// The tree walk as the publisher's index lays it out.
bool WalkFind(const TableSet& set, const uint8_t* data, size_t start, size_t end, uint32_t mask,
              size_t& position, uint32_t& hit) {
    const SignatureNode* nodes = set.Nodes();
    const size_t count = set.RecordCount;
    for (size_t p = start; p < end; ++p) {
        size_t rem = end - p;
        if (rem < kMinPatternLength)
            break;
        const uint8_t* at = data + p;
        uint16_t key = static_cast<uint16_t>(at[0] | (at[1] << 8));
        int32_t found = WalkTree(nodes, count, set.RootNode, key);
        if (found < 0)
            continue;
        size_t first = static_cast<size_t>(found);
        // WalkTree may land anywhere among the adjacent nodes with this key; stepping back to the
        // first makes the lowest node index win at a position.
        while (first > 0 && NodeKey(nodes[first - 1]) == key)
            --first;
        for (size_t c = first; c < count && NodeKey(nodes[c]) == key; ++c) {
            if (NodeMatches(nodes[c], at, rem, mask)) {
                position = p;
                hit = static_cast<uint32_t>(c);
                return true;
            }
        }
    }
    return false;
}

} // namespace

int32_t WalkTree(const SignatureNode* nodes, size_t count, int32_t root, uint16_t key) {
    int32_t n = root;
    // The loader refuses cycles; the step cap only keeps a damaged node array finite.
    for (size_t steps = 0; n >= 0 && static_cast<size_t>(n) < count && steps <= count; ++steps) {
        uint16_t k = NodeKey(nodes[n]);
        if (k == key)
            return n;
        uint32_t link = k > key ? nodes[n].Left : nodes[n].Right;
        // Links are one-based: 0 means no child, becomes -1 and ends the loop.
        n = static_cast<int32_t>(link) - 1;
    }
    return -1;
}

uint16_t FindSignatureIn(const TableSet& set, uint32_t mask, bool treeWalk) {
    uint8_t* work = set.WorkBuffer.data();
    if (!work || set.WorkBuffer.size() < kWorkBufferSize)
        return 0;
    uint16_t start = tables::Load16(work + kWorkStartOffset);
    uint16_t length = tables::Load16(work + kWorkLengthOffset);
    if (length == 0)
        return 0;
    // Whatever the window says, nothing outside the data area is read.
    size_t from = start;
    size_t end = std::min<size_t>(static_cast<size_t>(start) + length, kWorkDataSize);
    const uint8_t* data = work + kWorkHeadSize;
    size_t position = 0;
    uint32_t node = 0;
    bool hit = false;
    if (from < end && set.RecordCount > 0 && set.RootNode >= 0) {
        hit = !treeWalk && set.Index.ready()
                  ? set.Index.Find(data, kWorkDataSize, from, end, mask, position, node)
                  : WalkFind(set, data, from, end, mask, position, node);
    }
    if (!hit) {
        // Start 10 and length 20 give start 31, length 0, so the next call answers 0 at once.
        tables::Store16(work + kWorkStartOffset, static_cast<uint16_t>(start + length + 1));
        tables::Store16(work + kWorkLengthOffset, 0);
        return 0;
    }
    const SignatureNode& found = set.Nodes()[node];
    tables::Store16(work + kWorkStartOffset, static_cast<uint16_t>(position + 1));
    // Start 10, length 20 and a hit at 15 give start 16 and length 14: the window still ends at
    // 30.
    tables::Store16(work + kWorkLengthOffset,
                    static_cast<uint16_t>(length - (position - start) - 1));
    Library.MatchOffset = static_cast<int16_t>(static_cast<int>(position) - kMatchOrigin);
    Library.MatchRecord = found.RecordNumber;
    Library.FoundNode = &found;
    return found.RecordNumber;
}

uint16_t FindSignature(uint32_t mask) {
    return FindSignatureIn(Library.Tables, mask, false);
}

} // namespace wd::engine
