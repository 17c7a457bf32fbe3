// Fuzzes the message-table parser and the switch parser, the two readers of outside text in
// the shared units, and checks what every entry and lookup must hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "wd/common/message_table.h"
#include "wd/common/strings.h"
#include "wd/common/switches.h"

namespace {

void Require(bool condition) {
    if (!condition)
        __builtin_trap();
}

bool Trimmed(const std::string& s) {
    return s == wd::common::TrimStr(s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wd::common;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    auto table = ParseMessageTable(text);
    for (const TMessageTable* e = table.get(); e; e = e->Next.get()) {
        Require(!e->Key.empty() && e->Key.size() <= 20);
        Require(e->Key == UpCaseAscii(e->Key) && Trimmed(e->Key) && Trimmed(e->Text));
        const TMessageTable* found = FindMessage(table.get(), e->Key);
        Require(found && found->Key == e->Key);
    }

    TSwitchesClass switches(255);
    switches.Parse(std::string(text));
    std::string value;
    for (const char* name : {"MSG", "CONFIG", "CONFIGFILE", ""}) {
        if (!switches.Find(name, value))
            continue;
        // Trimmed, then cut: a cut value may end in a blank.
        Require(value.size() <= 255 && value.find('/') == std::string::npos);
        Require(value.size() == 255 ? TrimStr(value).front() == value.front() : Trimmed(value));
    }
    return 0;
}
