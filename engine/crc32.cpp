/*
 * Hands the byte range to the shared table routine, seeding a zero running value with all ones.
 */
#include "crc32.h"

#include "wd/tables/crc32.h"

namespace wd::engine {

uint32_t Crc32Update(const uint8_t* buffer, uint32_t start, uint32_t count, uint32_t running) {
    return tables::Crc32Register(running == 0 ? 0xFFFFFFFFu : running, buffer + start, count);
}

} // namespace wd::engine
