#include "memory_requests.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "host_files.h"
#include "memory_image.h"
#include "settings.h"

namespace wd::outside::qrm {
namespace {

constexpr int32_t kNotSupported = 50;
constexpr int32_t kInvalidData = 13;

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

struct LoadedImage {
    std::string path;
    timespec modified{};
    off_t size = -1;
    int32_t error = 0;
    MemoryImage image;
};

std::optional<LoadedImage>& Cache() {
    static std::optional<LoadedImage> cache;
    return cache;
}

// The image named by the settings, read again when the name or the file changes.
const MemoryImage* CurrentImage(int32_t* error) {
    std::string path = SettingValue(kMemoryImageSetting);
    auto& cache = Cache();
    if (path.empty()) {
        cache.reset();
        *error = kNotSupported;
        return nullptr;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        cache.reset();
        *error = ErrorFromErrno(errno);
        return nullptr;
    }
    if (!cache || cache->path != path || cache->size != st.st_size ||
        cache->modified.tv_sec != st.st_mtim.tv_sec ||
        cache->modified.tv_nsec != st.st_mtim.tv_nsec) {
        LoadedImage loaded{path, st.st_mtim, st.st_size, 0, {}};
        if (st.st_size > static_cast<off_t>(kMemoryImageMax + kMemoryTrailerSize)) {
            loaded.error = kInvalidData;
        } else {
            std::ifstream in(path, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
            std::string reason;
            if (!in.good() && !in.eof())
                loaded.error = err::kGeneralFailure;
            else if (!ParseMemoryImage(bytes.data(), bytes.size(), &loaded.image, &reason))
                loaded.error = kInvalidData;
        }
        cache = std::move(loaded);
    }
    *error = cache->error;
    return cache->error == 0 ? &cache->image : nullptr;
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
    Cache().reset();
}

} // namespace wd::outside::qrm
