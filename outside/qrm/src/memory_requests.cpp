#include "memory_requests.h"

#include <algorithm>
#include <cstring>

#include "host_files.h"
#include "memory_image.h"
#include "setting_file.h"
#include "settings.h"

namespace wd::outside::qrm {
namespace {

constexpr int32_t kNotSupported = 50;

// Real-mode addresses end at 1 MiB here; an address above the image but below that
// reads as an empty bus does, all bits set.
constexpr int64_t kRealModeEnd = 0x100000;
constexpr uint8_t kEmptyBus = 0xFF;

// Offsets in the DPMI real-mode call structure.
constexpr size_t kRegEbx = 16;
constexpr size_t kRegEax = 28;
constexpr size_t kRegFlags = 32;
constexpr size_t kRegEs = 34;
constexpr uint16_t kCarryFlag = 0x0001;

SettingFile<MemoryImage>& ImageFile() {
    static SettingFile<MemoryImage> file(kMemoryImageSetting, kMemoryImageMax + kMemoryTrailerSize,
                                         [](const std::string& bytes, MemoryImage* image) {
                                             std::string reason;
                                             return ParseMemoryImage(
                                                 reinterpret_cast<const uint8_t*>(bytes.data()),
                                                 bytes.size(), image, &reason);
                                         });
    return file;
}

// The image named by the settings; without one, memory requests are not supported.
const MemoryImage* CurrentImage(int32_t* error) {
    const MemoryImage* image = ImageFile().Get(error);
    if (image == nullptr && *error == 0)
        *error = kNotSupported;
    return image;
}

uint16_t GetWord(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void PutWord(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

} // namespace

int32_t ReadMemoryRequest(EngineRequest& request) {
    int32_t error = 0;
    const MemoryImage* image = CurrentImage(&error);
    if (image == nullptr)
        return error;
    int64_t address = request.P2;
    int64_t count = request.P3;
    if (count < 0)
        return err::kInvalidParameter;
    if (address < 0 || address > kRealModeEnd || count > kRealModeEnd - address)
        return err::kInvalidAddress;
    if (count > 0 && request.P1 == 0)
        return err::kNoAccess;
    auto* out = reinterpret_cast<uint8_t*>(request.P1);
    int64_t size = static_cast<int64_t>(image->memory.size());
    int64_t inside = std::max<int64_t>(0, std::min(count, size - address));
    if (inside > 0)
        std::memcpy(out, image->memory.data() + address, static_cast<size_t>(inside));
    if (count > inside)
        std::memset(out + inside, kEmptyBus, static_cast<size_t>(count - inside));
    return 0;
}

// Only what a memory scan asks: INT 21h function 52h, the list of lists in ES:BX.
int32_t RealInterruptRequest(EngineRequest& request) {
    int32_t error = 0;
    const MemoryImage* image = CurrentImage(&error);
    if (image == nullptr)
        return error;
    if (request.P2 == 0)
        return err::kNoAccess;
    auto* regs = reinterpret_cast<uint8_t*>(request.P2);
    uint8_t ah = regs[kRegEax + 1];
    if (request.P1 != 0x21 || ah != 0x52)
        return err::kInvalidFunction;
    if (!image->hasListOfLists)
        return kNotSupported;
    PutWord(regs + kRegEs, image->listSegment);
    PutWord(regs + kRegEbx, image->listOffset);
    PutWord(regs + kRegFlags, GetWord(regs + kRegFlags) & ~kCarryFlag);
    return 0;
}

void ResetMemoryImage() {
    ImageFile().Reset();
}

} // namespace wd::outside::qrm
