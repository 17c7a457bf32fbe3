// The compiler's text source, then a build of whatever it accepts.
#include "table_builder.h"
#include "table_source.h"

#include <string_view>

// Parses the fuzz bytes as source text and builds any accepted source with default options,
// skipping those with 2000 or more signatures.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Lookups fail for empty names and names starting with 'x'. Any other name loads as the bytes
    // of its own characters.
    auto loader = [](const std::string& name) -> std::optional<std::vector<uint8_t>> {
        if (name.empty() || name[0] == 'x')
            return std::nullopt;
        return std::vector<uint8_t>(name.begin(), name.end());
    };
    auto parsed = wd::tables::ParseTableSource(text, loader);
    if (parsed.source && parsed.source->signatures.size() < 2000)
        wd::tables::BuildTableSet(*parsed.source, {});
    return 0;
}
