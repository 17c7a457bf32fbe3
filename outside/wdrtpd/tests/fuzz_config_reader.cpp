// The protection service's reading of the console's configuration file.
#include <cstddef>
#include <cstdint>

#include "config_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace wd::outside;
    const ConfigReading r = ReadServiceConfig(std::span<const uint8_t>(data, size));
    if (r.verdict == ConfigVerdict::Good &&
        DescribeSettings(r.settings).find('\n') != std::string::npos)
        __builtin_trap();
    return 0;
}
