#include "platform_test.h"

#include <cstdlib>

namespace wd::platform::test {

void UseDriveTable(const std::string& text) {
    wd::test::WriteFile(std::getenv("WD_DRIVES"), text);
}

ScratchDrive::ScratchDrive(const std::string& extraTable) {
    UseDriveTable("[T:]\nFolder=" + dir_.path().string() + "\nType=fixed\nLabel=SCRATCH\n" +
                  extraTable);
}

ScratchDrive::~ScratchDrive() {
    UseDriveTable("");
}

} // namespace wd::platform::test
