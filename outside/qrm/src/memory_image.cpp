/*
 * Validates a memory image file's bytes and splits off the optional 16-byte trailer, copying only
 * the memory part into the MemoryImage. Checks run in order: trailer magic and reserved words,
 * then memory size range, paragraph alignment, and finally the list-of-lists address.
 */
#include "memory_image.h"

#include <cstring>

namespace wd::outside::qrm {
namespace {

uint16_t Word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

} // namespace

bool ParseMemoryImage(const uint8_t* data, size_t size, MemoryImage* image, std::string* error) {
    size_t memorySize = size;
    bool trailer = size >= kMemoryTrailerSize &&
                   std::memcmp(data + size - kMemoryTrailerSize, kMemoryTrailerMagic, 8) == 0;
    uint16_t segment = 0, offset = 0;
    if (trailer) {
        const uint8_t* t = data + size - kMemoryTrailerSize;
        segment = Word(t + 8);
        offset = Word(t + 10);
        // Bytes 12 to 15 must all be zero; a nonzero reserved word rejects the whole image.
        if (Word(t + 12) != 0 || Word(t + 14) != 0) {
            *error = "memory image: the trailer's reserved word is not 0";
            return false;
        }
        memorySize -= kMemoryTrailerSize;
    }
    if (memorySize < kMemoryImageMin || memorySize > kMemoryImageMax) {
        *error = "memory image: " + std::to_string(memorySize) +
                 " bytes of memory; it must hold 1280 bytes (0x500) to 1 MiB";
        return false;
    }
    if (memorySize % 16 != 0) {
        *error = "memory image: " + std::to_string(memorySize) +
                 " bytes of memory is not a whole number of 16-byte paragraphs";
        return false;
    }
    if (trailer) {
        // Segment 0x0070 and offset 0x0026 give 0x726; at least 2 so the word at ES:BX-2 exists,
        // and at most the memory size so that word lies inside it.
        uint32_t linear = segment * 16u + offset;
        if (linear < 2 || linear > memorySize) {
            *error = "memory image: the list of lists lies outside the image";
            return false;
        }
    }
    image->memory.assign(data, data + memorySize);
    image->hasListOfLists = trailer;
    image->listSegment = segment;
    image->listOffset = offset;
    return true;
}

} // namespace wd::outside::qrm
