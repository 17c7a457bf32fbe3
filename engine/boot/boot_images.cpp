#include "boot_images.h"

#include <cstring>

namespace wd::engine {

// Assembled from engine/boot/*.asm at build time, in image order.
extern const uint8_t kReferenceBootImageBytes[kReferenceImageCount][kBootSectorSize];

namespace {

struct KnownSystem {
    char name[kSystemNameSize + 1];
    int image;
};

// In the order the names are compared.
constexpr KnownSystem kKnownSystems[] = {
    {"IBM  6.0", 1}, {"IBM  3.3", 0}, {"MSDOS3.3", 2}, {"MSDOS5.0", 3}, {"MSWIN4.0", 4},
};

} // namespace

const uint8_t* ReferenceBootImage(int n) {
    if (n < 0 || n >= kReferenceImageCount)
        return nullptr;
    return kReferenceBootImageBytes[n];
}

int ReferenceImageFor(const uint8_t systemName[kSystemNameSize]) {
    if (systemName == nullptr)
        return kOwnBootImage;
    for (const KnownSystem& known : kKnownSystems) {
        if (std::memcmp(systemName, known.name, kSystemNameSize) == 0)
            return known.image;
    }
    return kOwnBootImage;
}

} // namespace wd::engine
