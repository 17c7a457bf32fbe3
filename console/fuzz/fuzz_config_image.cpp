// The console's reading of a configuration file: decode, then every bounded field.
#include <cstddef>
#include <cstdint>
#include <span>

#include "wd/console/config_record.h"
#include "wd/console/password.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace wd::console;
    const auto record = DecodeConfigImage(std::span<const uint8_t>(data, size));
    if (!record)
        return 0;
    std::size_t total = FieldText(record->SwiftsumFile).size() + FieldText(record->LogFile).size() +
                        FieldText(record->CustomMessage).size() +
                        FieldText(record->BackupFolder).size();
    for (const auto& list :
         {IgnoreNameList(*record), ScanExtensionList(*record), RtExtensionList(*record)})
        for (const auto& item : list)
            total += item.size();
    // Hashed fields are not tried: each try costs the full key derivation.
    const PasswordVerifier verifier(record->Password);
    if (KindOfPasswordField(record->Password) != PasswordFieldKind::Hashed)
        total += verifier.Matches("PASSWORD");
    TConfigRecord copy = *record;
    const auto image = EncodeConfigImage(copy);
    if (!DecodeConfigImage(image) || total > 100000)
        __builtin_trap();
    return 0;
}
