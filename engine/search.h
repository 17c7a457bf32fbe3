#pragma once
// The signature search: finds, in the window of the work buffer, the first signature that
// matches at the lowest position, and moves the window past it so that the caller can ask
// again for the next hit.
#include "library_state.h"

#include <cstdint>

namespace wd::engine {

// Nodes whose flags share a bit with the mask are passed over (0x4000 for memory and boot
// sectors). Answers the hit's record number, or 0; sets MatchOffset, MatchRecord and
// FoundNode on a hit.
uint16_t FindSignature(uint32_t mask);

// The same over a given set; treeWalk forces the walk even when the set has an index.
uint16_t FindSignatureIn(const TableSet& set, uint32_t mask, bool treeWalk);

// Where the walk of the tree arrives for a key: the node index, or -1.
int32_t WalkTree(const SignatureNode* nodes, size_t count, int32_t root, uint16_t key);

} // namespace wd::engine
