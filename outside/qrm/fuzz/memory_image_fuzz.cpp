// Memory image parser on arbitrary bytes: never crashes, and an image it accepts keeps
// the word below its list of lists inside the memory.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "memory_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace wd::outside::qrm;
    MemoryImage image;
    std::string error;
    if (!ParseMemoryImage(data, size, &image, &error))
        return error.empty() ? (std::abort(), 0) : 0;
    if (image.memory.size() < kMemoryImageMin || image.memory.size() > kMemoryImageMax ||
        image.memory.size() % 16 != 0)
        std::abort();
    if (image.hasListOfLists) {
        uint32_t linear = image.listSegment * 16u + image.listOffset;
        if (linear < 2 || linear > image.memory.size())
            std::abort();
    }
    return 0;
}
