#include "disk_requests.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "drive_map.h"
#include "host_files.h"
#include "setting_file.h"
#include "settings.h"

namespace wd::outside::qrm {
namespace {

constexpr int32_t kWriteProtect = 19;
constexpr int32_t kSectorNotFound = 27;

// BIOS disk status codes returned in AH.
constexpr uint8_t kBiosBadCommand = 0x01;
constexpr uint8_t kBiosWriteProtected = 0x03;
constexpr uint8_t kBiosSectorNotFound = 0x04;
constexpr uint8_t kBiosNotReady = 0x80;

SettingFile<DriveMap>& MapFile() {
    static SettingFile<DriveMap> file(kDiskMapSetting, kDriveMapMaxSize,
                                      [](const std::string& text, DriveMap* map) {
                                          std::string reason;
                                          return ParseDriveMap(text, map, &reason);
                                      });
    return file;
}

// The drive map named by the settings and the folder its relative names start from.
const DriveMap* CurrentMap(std::string* folder) {
    int32_t error = 0;
    std::string path;
    const DriveMap* map = MapFile().Get(&error, &path);
    if (map == nullptr)
        return nullptr;
    auto slash = path.find_last_of('/');
    *folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    return map;
}

// One drive's image, open for the length of a request.
class DriveImage {
public:
    ~DriveImage() {
        if (fd_ >= 0)
            close(fd_);
    }

    // 0, or the error of a drive that cannot be used: 21 when it is not mapped or its
    // image is missing.
    int32_t Open(uint32_t drive, bool write) {
        std::string folder;
        const DriveMap* map = CurrentMap(&folder);
        entry_ = map ? map->Find(drive) : nullptr;
        if (entry_ == nullptr)
            return err::kNotReady;
        if (write && !entry_->writable)
            return writeProtectError_;
        std::string path = entry_->path[0] == '/' ? entry_->path : folder + "/" + entry_->path;
        fd_ = open(path.c_str(),
                   (entry_->writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0)
            return errno == ENOENT ? err::kNotReady : ErrorFromErrno(errno);
        struct stat st, named;
        if (fstat(fd_, &st) != 0)
            return ErrorFromErrno(errno);
        // A block device is used only when the map names it by its own path.
        bool device = S_ISBLK(st.st_mode) && lstat(path.c_str(), &named) == 0 &&
                      S_ISBLK(named.st_mode) && named.st_rdev == st.st_rdev;
        if (!S_ISREG(st.st_mode) && !device)
            return err::kAccessDenied;
        off_t end = lseek(fd_, 0, SEEK_END);
        if (end < 0)
            return ErrorFromErrno(errno);
        sectors_ = static_cast<uint64_t>(end) / kSectorSize;
        geometry_ = entry_->geometry;
        if (geometry_.sectors == 0) {
            if (drive < 0x80) {
                if (!DisketteGeometry(static_cast<uint64_t>(end), &geometry_))
                    geometry_ = Geometry{};
            } else {
                geometry_ = Geometry{0, 16, 63};
                uint64_t cylinders = sectors_ / (16 * 63);
                geometry_.cylinders =
                    static_cast<uint32_t>(std::clamp<uint64_t>(cylinders, 1, 1024));
            }
        }
        return 0;
    }

    void SetWriteProtectError(int32_t error) { writeProtectError_ = error; }
    const Geometry& geometry() const { return geometry_; }
    uint64_t start() const { return entry_->start; }
    uint64_t sectors() const { return sectors_; }

    // Moves `count` sectors from image sector `first`; 0 or a Windows error.
    int32_t Transfer(uint64_t first, uint32_t count, uint8_t* buffer, bool write) {
        if (first >= sectors_ || count > sectors_ - first)
            return kSectorNotFound;
        size_t length = static_cast<size_t>(count) * kSectorSize;
        off_t at = static_cast<off_t>(first * kSectorSize);
        size_t done = 0;
        while (done < length) {
            ssize_t n = write ? pwrite(fd_, buffer + done, length - done, at + done)
                              : pread(fd_, buffer + done, length - done, at + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n < 0 ? ErrorFromErrno(errno) : kSectorNotFound;
            done += static_cast<size_t>(n);
        }
        return 0;
    }

private:
    int fd_ = -1;
    const DriveEntry* entry_ = nullptr;
    Geometry geometry_;
    uint64_t sectors_ = 0;
    int32_t writeProtectError_ = err::kAccessDenied;
};

// BIOS drive types reported by function 08h for diskettes.
uint8_t DisketteType(const Geometry& g) {
    if (g.cylinders == 40)
        return 1; // 360 KB and smaller
    switch (g.sectors) {
    case 15:
        return 2;
    case 9:
        return 3;
    case 18:
        return 4;
    case 36:
        return 6;
    default:
        return 0;
    }
}

} // namespace

// P1 the drive, P2 a 512-byte buffer, P3 0 read or 1 write: the drive's first sector.
int32_t SectorIoRequest(EngineRequest& request) {
    if (request.P3 != 0 && request.P3 != 1)
        return err::kInvalidParameter;
    if (request.P2 == 0)
        return err::kNoAccess;
    if (request.P1 < 0 || request.P1 > 0xFF)
        return err::kNotReady;
    bool write = request.P3 == 1;
    DriveImage image;
    if (int32_t error = image.Open(static_cast<uint32_t>(request.P1), write))
        return error;
    return image.Transfer(image.start(), 1, reinterpret_cast<uint8_t*>(request.P2), write);
}

// P1 DX, P2 CX, P3 the buffer that ES:BX stands for, P4 AX. Afterwards P4 holds AX (AH
// the BIOS status, AL the sectors moved), and function 08h leaves CX, DX and BL in P2,
// P1 and P3.
int32_t BiosDiskRequest(EngineRequest& request) {
    uint32_t ax = static_cast<uint32_t>(request.P4) & 0xFFFF;
    uint32_t cx = static_cast<uint32_t>(request.P2) & 0xFFFF;
    uint32_t dx = static_cast<uint32_t>(request.P1) & 0xFFFF;
    uint8_t function = static_cast<uint8_t>(ax >> 8);
    uint8_t count = static_cast<uint8_t>(ax);
    uint8_t drive = static_cast<uint8_t>(dx);
    auto answer = [&](uint8_t status, uint8_t moved, int32_t error) {
        request.P4 = static_cast<intptr_t>(status << 8 | moved);
        return error;
    };
    bool transfer = function == 0x02 || function == 0x03 || function == 0x04;
    if (function != 0x00 && function != 0x01 && function != 0x08 && !transfer)
        return answer(kBiosBadCommand, 0, err::kInvalidFunction);
    // Only diskette units and hard disks are BIOS drives.
    if (drive >= 2 && drive < 0x80)
        return answer(kBiosNotReady, 0, err::kNotReady);
    DriveImage image;
    image.SetWriteProtectError(kWriteProtect);
    if (int32_t error = image.Open(drive, function == 0x03))
        return answer(error == kWriteProtect ? kBiosWriteProtected : kBiosNotReady, 0, error);
    const Geometry& g = image.geometry();
    if (function == 0x00 || function == 0x01)
        return answer(0, 0, 0);
    if (function == 0x08) {
        if (g.sectors == 0)
            return answer(kBiosBadCommand, 0, kSectorNotFound);
        uint32_t maxCylinder = g.cylinders - 1;
        request.P2 = static_cast<intptr_t>((maxCylinder & 0xFF) << 8 | ((maxCylinder >> 2) & 0xC0) |
                                           g.sectors);
        request.P1 = static_cast<intptr_t>((g.heads - 1) << 8 | 1);
        request.P3 = drive < 0x80 ? DisketteType(g) : 0;
        return answer(0, 0, 0);
    }
    uint32_t cylinder = (cx >> 8) | ((cx & 0xC0) << 2);
    uint32_t sector = cx & 0x3F;
    uint32_t head = dx >> 8;
    if (count == 0 || g.sectors == 0 || sector == 0 || sector > g.sectors || head >= g.heads ||
        cylinder >= g.cylinders)
        return answer(kBiosSectorNotFound, 0, kSectorNotFound);
    uint64_t first = image.start() + (uint64_t{cylinder} * g.heads + head) * g.sectors + sector - 1;
    if (function == 0x04) {
        bool inside = first < image.sectors() && count <= image.sectors() - first;
        return inside ? answer(0, count, 0) : answer(kBiosSectorNotFound, 0, kSectorNotFound);
    }
    if (request.P3 == 0)
        return answer(kBiosSectorNotFound, 0, err::kNoAccess);
    int32_t error =
        image.Transfer(first, count, reinterpret_cast<uint8_t*>(request.P3), function == 0x03);
    return error ? answer(kBiosSectorNotFound, 0, error) : answer(0, count, 0);
}

void ResetDriveMap() {
    MapFile().Reset();
}

} // namespace wd::outside::qrm
