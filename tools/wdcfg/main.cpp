// wdcfg: the console's configuration file from the command line.
//
//   wdcfg dump FILE          the settings, one per line (never a password); control
//                            characters and "%" in values as %HH
//   wdcfg verify FILE        exit 0 when the file holds a valid image, 1 otherwise
//   wdcfg write-fresh FILE   stores the settings of a fresh installation
//
// FILE is a Windows-form path (C:\SUITE\WARDMERE.Cfg) or a host path.
#include <cstdio>
#include <string>
#include <vector>

#include "wd/common/strings.h"
#include "wd/console/config_file.h"
#include "wd/console/config_record.h"
#include "wd/console/password.h"

namespace {

using namespace wd::console;

// Values are the file's: escaped, so that none can break its line or reach the terminal.
void Line(const char* field, const std::string& value) {
    std::printf("%s=%s\n", field, wd::common::EscapeField(value).c_str());
}

std::string Join(const std::vector<std::string>& list) {
    std::string s;
    for (const auto& item : list)
        s += (s.empty() ? "" : ",") + item;
    return s;
}

const char* PasswordState(const TConfigRecord& r) {
    switch (KindOfPasswordField(r.Password)) {
    case PasswordFieldKind::None:
        return "none";
    case PasswordFieldKind::Hashed:
        return "hashed";
    case PasswordFieldKind::Plain:
        return "plain text (stored hashed at the next save)";
    case PasswordFieldKind::Unusable:
        break;
    }
    return "damaged";
}

void Dump(const TConfigRecord& r) {
    char sum[16];
    std::snprintf(sum, sizeof sum, "0x%08X", unsigned(r.Checksum));
    Line("Checksum", sum);
    Line("HeaderWord", std::to_string(r.HeaderWord));
    Line("PasswordRequired", std::to_string(r.PasswordRequired));
    Line("Password", PasswordState(r));
    Line("SwiftsumFile", FieldText(r.SwiftsumFile));
    Line("LogFile", FieldText(r.LogFile));
    Line("CustomMessage", FieldText(r.CustomMessage));
    Line("IgnoreCount", std::to_string(r.IgnoreCount));
    Line("IgnoreNames", Join(IgnoreNameList(r)));
    Line("BackupInfected", std::to_string(r.BackupInfected));
    Line("BackupFolder", FieldText(r.BackupFolder));
    Line("SoundAlarm", std::to_string(r.SoundAlarm));
    Line("LockComputer", std::to_string(r.LockComputer));
    Line("LogoffNetwork", std::to_string(r.LogoffNetwork));
    Line("ScanExtCount", std::to_string(r.ScanExtCount));
    Line("ScanExtensions", Join(ScanExtensionList(r)));
    Line("RtExtCount", std::to_string(r.RtExtCount));
    Line("RtExtensions", Join(RtExtensionList(r)));
    Line("ReactionFlags", std::to_string(r.ReactionFlags));
    Line("MailFlags", std::to_string(r.MailFlags));
    Line("ReportMode", std::to_string(r.ReportMode));
    Line("ReportLimit", std::to_string(r.ReportLimit));
}

int Usage() {
    std::fprintf(stderr, "usage: wdcfg dump|verify|write-fresh FILE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return Usage();
    const std::string command = argv[1];
    const std::string file = argv[2];
    if (command == "write-fresh") {
        TConfigRecord fresh = FreshConfig();
        if (!WriteConfigFile(file, fresh)) {
            std::fprintf(stderr, "wdcfg: cannot write %s\n", file.c_str());
            return 1;
        }
        return 0;
    }
    if (command != "dump" && command != "verify")
        return Usage();
    TConfigRecord record = FreshConfig();
    if (!ReadConfigFile(file, record)) {
        std::fprintf(stderr, "wdcfg: %s is missing, short or fails its check\n", file.c_str());
        return 1;
    }
    if (command == "dump")
        Dump(record);
    else
        std::printf("valid\n");
    return 0;
}
