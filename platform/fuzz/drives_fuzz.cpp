// The drive table: any text gives a table whose drives all have host folders.
#include "drive_table.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace wd::platform::detail;
    DriveTable table = DefaultDriveTable();
    ApplyDriveTableText(table, std::string(reinterpret_cast<const char*>(data), size));
    for (const auto& drive : table.drives)
        if (drive && (drive->folder.empty() || drive->folder.front() != '/'))
            std::abort();
    return 0;
}
