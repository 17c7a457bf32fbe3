#pragma once
// Disk requests: 142 reads or writes a drive's first sector and 143 carries out a BIOS
// disk call, both on the disk images of the drive map named by the settings.
#include "wd/engine/records.h"

namespace wd::outside::qrm {

int32_t SectorIoRequest(EngineRequest& request);
int32_t BiosDiskRequest(EngineRequest& request);

// Forgets the drive map read, so that the next request reads the settings again.
void ResetDriveMap();

} // namespace wd::outside::qrm
