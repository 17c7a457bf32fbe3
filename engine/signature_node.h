#pragma once
// One node of the signature tree, as the search reads it. The node array is engine
// memory of exactly this many bytes per record; links are node numbers, not addresses.
#include <cstdint>

namespace wd::engine {

#pragma pack(push, 1)
struct SignatureNode {
    uint32_t Flags;
    uint8_t Length;
    uint8_t Pattern[24];
    uint16_t WildcardMask;
    uint16_t RecordNumber; // from 1
    uint32_t Left;         // node number (index + 1) of the smaller keys, 0 none
    uint32_t Right;        // node number of the greater keys, 0 none
};
#pragma pack(pop)
static_assert(sizeof(SignatureNode) == 41);

inline uint16_t NodeKey(const SignatureNode& n) {
    return static_cast<uint16_t>(n.Pattern[0] | (n.Pattern[1] << 8));
}

} // namespace wd::engine
