// Reading and writing the configuration file, and loading it into the console's record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

#include "other_user.h"
#include "probe_folder.h"
#include "scripted_boxes.h"
#include "test_env.h"
#include "wd/console/config_file.h"
#include "wd/console/password.h"
#include "wd/platform/files.h"

namespace wd::console {
namespace {

namespace fs = std::filesystem;
namespace pf = wd::platform;
using wd::test::ReadFile;
using wd::test::WriteFile;

// The record is taken by value, so encoding cannot change the caller's copy.
std::string ImageOf(TConfigRecord record) {
    const auto image = EncodeConfigImage(record);
    return std::string(image.begin(), image.end());
}

// Nonzero values in several fields, including a reserved byte, so a round trip or a comparison
// notices any field that is lost.
TConfigRecord Sample() {
    TConfigRecord r = FreshConfig();
    SetFieldText(r.LogFile, "C:\\LOGS\\wdfw.LOG");
    SetFieldText(r.BackupFolder, "D:\\SAFE");
    r.ReactionFlags = 1 | 32;
    r.ReportMode = 2;
    r.ReportLimit = 4096;
    r.Reserved3[100] = 0x42;
    return r;
}

// Compares every byte of the record, reserved areas included.
bool SameRecord(const TConfigRecord& a, const TConfigRecord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A write fills in the checksum of the record passed to it. It leaves a file of exactly
// kConfigSize bytes, readable only by its owner, and no temporary file.
TEST(ConfigFile, WriteThenReadGivesTheRecordBack) {
    wd::test::TempDir dir;
    const std::string name = (dir / "WARDMERE.Cfg").string();
    TConfigRecord written = Sample();
    ASSERT_TRUE(WriteConfigFile(name, written));
    EXPECT_EQ(written.Checksum, ConfigChecksum(&written, kConfigSize));
    TConfigRecord read = FreshConfig();
    ASSERT_TRUE(ReadConfigFile(name, read));
    EXPECT_TRUE(SameRecord(read, written));
    EXPECT_EQ(ReadFile(name).size(), kConfigSize);
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// The file-level cases: what the reader accepts, and that a refused file leaves the record
// as it was.
TEST(ConfigFile, ReadEdgeCases) {
    // The reader refuses a flipped byte and a short file, and accepts a swap of bytes 40–43 with
    // 2000–2003. It also accepts an all-zero image and a longer file whose first 2444 bytes are
    // valid, ignoring the rest.
    const std::string good = ImageOf(Sample());
    std::string changed = good;
    changed[1000] ^= 0x10;
    std::string swapped = good;
    std::swap_ranges(swapped.begin() + 40, swapped.begin() + 44, swapped.begin() + 2000);
    struct Case {
        const char* what;
        std::optional<std::string> file;
        bool accepted;
    } cases[] = {
        {"valid", good, true},
        {"one byte changed", changed, false},
        {"two stored words swapped", swapped, true},
        {"2444 zero bytes", std::string(kConfigSize, '\0'), true},
        {"2000 bytes", good.substr(0, 2000), false},
        {"3000 bytes, valid first 2444", good + std::string(556, 'x'), true},
        {"missing", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wd::test::TempDir dir;
        const std::string name = (dir / "WARDMERE.Cfg").string();
        if (c.file)
            WriteFile(name, *c.file);
        TConfigRecord record = FreshConfig();
        SetFieldText(record.CustomMessage, "before");
        const TConfigRecord before = record;
        // A refused read leaves the record byte for byte as it was; an accepted one overwrites
        // CustomMessage.
        EXPECT_EQ(ReadConfigFile(name, record), c.accepted);
        if (!c.accepted)
            EXPECT_TRUE(SameRecord(record, before));
        else
            EXPECT_NE(FieldText(record.CustomMessage), "before");
    }
}

// A write succeeds on a read-only, hidden file and puts both attributes back. A read restores them
// too.
TEST(ConfigFile, ReadOnlyAndHiddenFileIsSavedAndKeepsItsAttributes) {
    wd::test::TempDir dir;
    const std::string name = (dir / "WARDMERE.Cfg").string();
    WriteFile(name, ImageOf(FreshConfig()));
    ASSERT_TRUE(
        pf::SetFileAttributes(name, pf::FILE_ATTRIBUTE_READONLY | pf::FILE_ATTRIBUTE_HIDDEN));
    TConfigRecord record = Sample();
    ASSERT_TRUE(WriteConfigFile(name, record));
    const uint32_t attrs = pf::GetFileAttributes(name);
    EXPECT_TRUE(attrs & pf::FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(attrs & pf::FILE_ATTRIBUTE_HIDDEN);
    TConfigRecord read = FreshConfig();
    ASSERT_TRUE(ReadConfigFile(name, read));
    EXPECT_TRUE(SameRecord(read, record));
    EXPECT_EQ(pf::GetFileAttributes(name), attrs) << "reading puts back what it cleared";
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A save keeps what the file is: another user's file stays theirs with its mode, a link
// stays a link, and in a folder its user may not write the file is written in place.
TEST(ConfigFile, ASaveKeepsOwnerModeAndLinks) {
    if (!wd::test::MayActAsOtherUser())
        GTEST_SKIP() << "only root may give a file to another user";
    using wd::test::kOtherUid;
    wd::test::TempDir dir;
    // Other users may read the folder but not write it, which the third case needs.
    chmod(dir.path().c_str(), 0755);
    const fs::path file = dir / "WARDMERE.Cfg";
    WriteFile(file, ImageOf(Sample()));
    ASSERT_EQ(chown(file.c_str(), kOtherUid, wd::test::kOtherGid), 0);
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    // A relative link beside the file, so a save through it must keep the link and update its
    // target.
    fs::create_symlink("WARDMERE.Cfg", dir / "LINK.CFG");
    const struct {
        const char* what;
        fs::path name;
        bool byTheOtherUser;
    } cases[] = {
        {"another user's file", file, false},
        {"a link to it", dir / "LINK.CFG", false},
        {"in a folder its user may not write", file, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TConfigRecord record = Sample();
        if (c.byTheOtherUser) {
            // What the tool writes, checksum included.
            record = FreshConfig();
            // Writing once fills in record's checksum, so the comparison below matches the tool's
            // bytes.
            wd::test::TempDir scratch;
            ASSERT_TRUE(WriteConfigFile((scratch / "x").string(), record));
            ASSERT_EQ(wd::test::RunAsOtherUser({(wd::test::StageDir() / "wdcfg").string(),
                                                "write-fresh", c.name.string()}),
                      0);
        } else {
            SetFieldText(record.CustomMessage, c.what);
            ASSERT_TRUE(WriteConfigFile(c.name.string(), record));
        }
        // Zeroed, so a read that filled nothing would show up in the comparison.
        TConfigRecord read{};
        ASSERT_TRUE(ReadConfigFile(file.string(), read));
        EXPECT_TRUE(SameRecord(read, record));
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        // Every case must leave the owner, the 0644 mode and the link as they were.
        EXPECT_EQ(st.st_uid, kOtherUid);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_TRUE(fs::is_symlink(dir / "LINK.CFG"));
        EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"LINK.CFG", "WARDMERE.Cfg"}))
            << "no temporary file is left";
    }
}

TEST(ConfigFile, WhatAKilledSaveLeftGoesAtTheNextSave) {
    wd::test::TempDir dir;
    const std::string name = (dir / "WARDMERE.Cfg").string();
    const std::string old = ImageOf(FreshConfig());
    WriteFile(name, old);
    // A save killed before its rename: the old file is whole, its new copy half written.
    WriteFile(dir / ".WARDMERE.Cfg.wdsave-x8Kq2Z", old.substr(0, 1000));
    TConfigRecord read{};
    EXPECT_TRUE(ReadConfigFile(name, read));
    TConfigRecord record = Sample();
    ASSERT_TRUE(WriteConfigFile(name, record));
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"WARDMERE.Cfg"});
}

TEST(ConfigFile, AFailedWriteLeavesTheOldFileWhole) {
    wd::test::TempDir dir;
    // A name so long that no file fits beside it: the write fails before it starts.
    const std::string name = (dir / std::string(250, 'C')).string();
    const std::string old = ImageOf(FreshConfig());
    WriteFile(name, old);
    TConfigRecord record = Sample();
    EXPECT_FALSE(WriteConfigFile(name, record));
    // The refused write leaves the old bytes exactly as they were.
    EXPECT_EQ(ReadFile(name), old);

    // A folder in the way of the file: nothing replaces it.
    fs::create_directory(dir / "FOLDER.CFG");
    EXPECT_FALSE(WriteConfigFile((dir / "FOLDER.CFG").string(), record));
    EXPECT_TRUE(fs::is_directory(dir / "FOLDER.CFG"));
    EXPECT_FALSE(WriteConfigFile((dir / "MISSING" / "X.CFG").string(), record));
    // Only the long-named file and FOLDER.CFG remain; nothing was created for the failed writes.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(ConfigFile, ThePasswordsTextNeverReachesTheFile) {
    wd::test::TempDir dir;
    const std::string name = (dir / "WARDMERE.Cfg").string();
    // Writing hashes a plain password, so after a read even its first seven characters appear
    // neither in the file nor in the record.
    TConfigRecord record = FreshConfig();
    record.PasswordRequired = 1;
    // As an older file holds it: plain text in the field.
    std::memcpy(record.Password, "OPENSESAME", 10);
    ASSERT_TRUE(WriteConfigFile(name, record));
    TConfigRecord read = FreshConfig();
    ASSERT_TRUE(ReadConfigFile(name, read));
    EXPECT_EQ(KindOfPasswordField(read.Password), PasswordFieldKind::Hashed);
    EXPECT_TRUE(PasswordVerifier(read.Password).Matches("OPENSESAME"));
    // Neither in the stored image nor in the plain record behind it.
    EXPECT_EQ(ReadFile(name).find("OPENSESAME"), std::string::npos);
    const std::string plain(reinterpret_cast<const char*>(&read), sizeof read);
    EXPECT_EQ(plain.find("OPENSESAME"), std::string::npos);
    EXPECT_EQ(plain.find("OPENSES"), std::string::npos);
}

// LoadConfig fills an empty log name with one ending in ".LOG", with no dot after that. It saves
// it to the write name and keeps the other fields.
TEST(LoadConfig, FillsInAnEmptyLogNameAndSavesIt) {
    wd::test::TempDir dir;
    ConfigReadName = ConfigWriteName = (dir / "WARDMERE.Cfg").string();
    TConfigRecord stored = Sample();
    SetFieldText(stored.LogFile, "");
    WriteFile(ConfigReadName, ImageOf(stored));
    ConfigRecord = FreshConfig();
    ASSERT_TRUE(LoadConfig());
    const std::string log = FieldText(ConfigRecord.LogFile);
    EXPECT_EQ(log.substr(log.size() - 4), ".LOG");
    EXPECT_EQ(log.find(".LOG"), log.rfind('.')) << log;
    TConfigRecord again = FreshConfig();
    ASSERT_TRUE(ReadConfigFile(ConfigWriteName, again));
    EXPECT_EQ(FieldText(again.LogFile), log);
    EXPECT_EQ(FieldText(again.BackupFolder), "D:\\SAFE");
}

// With a different read file, the filled-in log name stays in memory. Neither the default file nor
// the chosen file is written.
TEST(LoadConfig, FromAChosenFileChangesOnlyTheRecordInMemory) {
    wd::test::TempDir dir;
    ConfigWriteName = (dir / "WARDMERE.Cfg").string();
    SetConfigReadName((dir / "OTHER.CFG").string());
    TConfigRecord other = Sample();
    SetFieldText(other.LogFile, "");
    WriteFile(dir / "OTHER.CFG", ImageOf(other));
    const std::string otherBytes = ReadFile(dir / "OTHER.CFG");
    ConfigRecord = FreshConfig();
    ASSERT_TRUE(LoadConfig());
    EXPECT_FALSE(FieldText(ConfigRecord.LogFile).empty());
    EXPECT_FALSE(fs::exists(ConfigWriteName)) << "the default file is not written";
    EXPECT_EQ(ReadFile(dir / "OTHER.CFG"), otherBytes);
}

// A 2000-byte file is refused, and both the record and the file stay untouched.
TEST(LoadConfig, ABadFileKeepsTheRecord) {
    wd::test::TempDir dir;
    ConfigReadName = ConfigWriteName = (dir / "WARDMERE.Cfg").string();
    WriteFile(ConfigReadName, std::string(2000, 'x'));
    ConfigRecord = Sample();
    const TConfigRecord before = ConfigRecord;
    EXPECT_FALSE(LoadConfig());
    EXPECT_TRUE(SameRecord(ConfigRecord, before));
    EXPECT_EQ(ReadFile(ConfigReadName), std::string(2000, 'x'));
}

// Before a save the file is compared with what this console last read or wrote: a file
// that another program saved since is overwritten only on Yes; No reads it again, Cancel
// or no answer does neither.
TEST(SaveCheck, AFileSavedByAnotherIsOverwrittenOnlyWhenTheUserSaysSo) {
    // What happens to the file between loading it and the save check.
    enum Since { Untouched, SameBytes, OtherBytes, OwnSave, Removed, Created };
    struct Case {
        const char* what;
        Since since;
        std::deque<uint32_t> answers;
        SaveCheck result;
        std::size_t boxes;
        bool recordIsTheFiles; // ConfigRecord holds what the file holds now
    } cases[] = {
        {"untouched", Untouched, {}, SaveCheck::Save, 0, false},
        {"the same bytes written again", SameBytes, {}, SaveCheck::Save, 0, false},
        {"saved by this console", OwnSave, {}, SaveCheck::Save, 0, false},
        {"another's save, Yes", OtherBytes, {pf::DIALOG_YES}, SaveCheck::Save, 1, false},
        {"another's save, No", OtherBytes, {pf::DIALOG_NO}, SaveCheck::Reloaded, 1, true},
        {"another's save, Cancel", OtherBytes, {pf::DIALOG_CANCEL}, SaveCheck::Kept, 1, false},
        {"another's save, no answer", OtherBytes, {}, SaveCheck::Kept, 1, false},
        {"created since", Created, {pf::DIALOG_NO}, SaveCheck::Reloaded, 1, true},
        // Read again, it cannot be: said, and the record stays.
        {"removed since", Removed, {pf::DIALOG_NO}, SaveCheck::Reloaded, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wd::test::TempDir dir;
        ConfigReadName = ConfigWriteName = (dir / "WARDMERE.Cfg").string();
        const TConfigRecord first = Sample();
        // Created starts with no file, so the LoadConfig result below is not checked.
        if (c.since != Created)
            WriteFile(ConfigWriteName, ImageOf(first));
        ConfigRecord = FreshConfig();
        LoadConfig();
        const TConfigRecord loaded = ConfigRecord;
        TConfigRecord other = Sample();
        // Differs from the sample only in ReportLimit, so a reload shows in that field.
        other.ReportLimit = 102400;
        switch (c.since) {
        case Untouched:
        case OwnSave:
            break;
        case SameBytes:
            WriteFile(ConfigWriteName, ImageOf(first));
            break;
        case OtherBytes:
        case Created:
            WriteFile(ConfigWriteName, ImageOf(other));
            break;
        case Removed:
            fs::remove(ConfigWriteName);
            break;
        }
        if (c.since == OwnSave) {
            TConfigRecord mine = Sample();
            // This changes the bytes against what was loaded, yet the case expects no box, because
            // the console's own write becomes the new reference.
            mine.MailFlags = kMailAddMessage;
            ASSERT_TRUE(WriteConfigFile(ConfigWriteName, mine));
        }
        // A file counts as changed exactly when the case expects a box.
        EXPECT_EQ(ConfigFileChanged(), c.boxes != 0);
        wd::test::ScriptedBoxes boxes(c.answers);
        EXPECT_EQ(CheckBeforeSave(), c.result);
        ASSERT_EQ(boxes.shown.size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(boxes.shown[0].kind, pf::DIALOG_CONFIRMATION);
            EXPECT_EQ(boxes.shown[0].buttons, pf::DIALOG_YES | pf::DIALOG_NO | pf::DIALOG_CANCEL);
            EXPECT_EQ(boxes.shown[0].text, "Config changed\r\n" + ConfigWriteName);
        }
        // A second box is the error for a file that cannot be read again.
        if (c.boxes > 1) {
            EXPECT_EQ(boxes.shown[1].kind, pf::DIALOG_ERROR);
        }
        EXPECT_EQ(ConfigRecord.ReportLimit, c.recordIsTheFiles ? 102400u : loaded.ReportLimit);
        // What was read again is what the next save compares with.
        if (c.result == SaveCheck::Reloaded) {
            EXPECT_FALSE(ConfigFileChanged());
        }
    }
}

// The names the configuration unit works out at start, in a program folder of its own.
TEST(ConfigNames, FromTheSharedSettingsAndTheRegistry) {
    // Runs a probe program in its own folder. It prints five names, and the last one holds the
    // program folder after its first eight characters.
    wd::test::ProbeFolder folder;
    const auto plain = folder.Run({"names"});
    ASSERT_EQ(plain.lines.size(), 5u);
    const std::string program = plain.lines[4].substr(8);
    EXPECT_EQ(program.back(), '\\');
    EXPECT_EQ(plain.lines[0], "product=" + program);
    EXPECT_EQ(plain.lines[1], "cfgread=" + program + "WARDMERE.Cfg");
    EXPECT_EQ(plain.lines[2], "cfgwrite=" + program + "WARDMERE.Cfg");
    EXPECT_EQ(plain.lines[3], "rcm=" + program + "WARDMERE.Rcm");

    // CfgFN in [Files] of GLOBAL.INI renames the read file, and an RcmFN entry in wdfw.MSG renames
    // the Rcm file.
    WriteFile(folder / "GLOBAL.INI", "[Files]\nCfgFN=MY.CFG\n");
    WriteFile(folder / "wdfw.MSG", "RcmFN               SECOND.RCM\n");
    const auto named = folder.Run({"names"});
    ASSERT_EQ(named.lines.size(), 5u);
    EXPECT_EQ(named.lines[1], "cfgread=" + program + "MY.CFG");
    EXPECT_EQ(named.lines[3], "rcm=" + program + "SECOND.RCM");
}

// Joined names are cut to 255 characters however long the folder or the name is.
TEST(ConfigNames, ProductAndProgramPathsAreCutAt255) {
    ProductFolder = "C:\\" + std::string(300, 'P') + "\\";
    EXPECT_EQ(ProductPath("WDDRV1.OXN").size(), 255u);
    EXPECT_EQ(ProgramPath(std::string(300, 'N')).size(), 255u);
    // A short folder then gives the plain joined name.
    ProductFolder = "C:\\SUITE\\";
    EXPECT_EQ(ProductPath("WDDRV1.OXN"), "C:\\SUITE\\WDDRV1.OXN");
}

} // namespace
} // namespace wd::console
