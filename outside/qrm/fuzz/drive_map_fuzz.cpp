// Drive map parser on arbitrary text: never crashes, and a map it accepts has unique
// drive numbers, valid geometries and a path for every drive.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "drive_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace wd::outside::qrm;
    DriveMap map;
    std::string error;
    if (!ParseDriveMap(std::string(reinterpret_cast<const char*>(data), size), &map, &error))
        return error.empty() ? (std::abort(), 0) : 0;
    std::set<uint32_t> drives;
    for (const auto& d : map.drives) {
        if (d.drive > 255 || !drives.insert(d.drive).second || d.path.empty())
            std::abort();
        const Geometry& g = d.geometry;
        if (g.sectors != 0 && (g.cylinders < 1 || g.cylinders > 1024 || g.heads < 1 ||
                               g.heads > 256 || g.sectors > 63))
            std::abort();
    }
    return 0;
}
