// Reading the report file with its size limit and truncation, and rewriting it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "report_generator.h"
#include "scripted_boxes.h"
#include "test_env.h"
#include "wd/monitor/report_file.h"
#include "wd/monitor/report_model.h"

namespace wd::monitor {
namespace {

namespace fs = std::filesystem;
namespace pf = wd::platform;
using test::ReadFile;
using test::WriteFile;

// The day used in backup names: a report truncated on it is backed up as wdfw.1999-01-31..rep.
constexpr LocalTime kToday{1999, 1, 31, 10, 0, 0};

// The host's files, with failures and interference on request.
class TestFiles : public ReportFiles {
public:
    // Each call passes through to the host's files. failCopy and failRewrite make the copy or the
    // rewrite report failure, and rewrites counts rewrite attempts, failed ones included.
    ReportFileState Stat(const std::string& name) override { return host.Stat(name); }
    bool Read(const std::string& name, int64_t offset, std::size_t count,
              std::string& out) override {
        return host.Read(name, offset, count, out);
    }
    bool CopyNew(const std::string& from, const std::string& to) override {
        // With failCopy set, the host copy is never attempted, so no backup file appears.
        return !failCopy && host.CopyNew(from, to);
    }
    pf::StartRewriteResult Rewrite(const std::string& name, int64_t oldSize,
                                   const std::string* expected, const std::string& bytes) override {
        ++rewrites;
        // A default result stands for a failed rewrite, and the host file is not touched.
        if (failRewrite)
            return {};
        return host.Rewrite(name, oldSize, expected, bytes);
    }
    std::vector<std::string> KeptCopies(const std::string& name) override {
        return host.KeptCopies(name);
    }
    ReportFiles& host = HostReportFiles();
    bool failCopy = false, failRewrite = false;
    // The count grows across every load and save in a test, so a check of zero covers them all.
    int rewrites = 0;
};

class ReportFileTest : public ::testing::Test {
protected:
    // Each test has its own temporary directory holding the report wdfw.rep.
    std::string Name() const { return (dir / "wdfw.rep").string(); }
    // Every load uses kToday and fills the fixture's loaded, which later saves pass back as what
    // was read.
    LoadResult Load() { return LoadReportFile(files, Name(), kToday, loaded); }

    test::TempDir dir;
    TestFiles files;
    LoadedReport loaded;
};

// The lines of a text, as strings.
std::vector<std::string> LinesOf(const std::string& text) {
    // The views point into text, so they are copied to strings.
    const auto views = SplitLines(text);
    return {views.begin(), views.end()};
}

// The first line of a report's first 1000 bytes.
std::string HeaderOf(const std::string& text) {
    std::string_view line;
    // The header is sought only in the first kReportHeaderBytes bytes, so a longer first line is
    // cut there.
    FirstLine(std::string_view(text).substr(0, kReportHeaderBytes), line);
    return std::string(line);
}

// A truncated report is the first line of its original's first 1000 bytes, then the
// original's bytes from just after the first line end within its last 100000 bytes.
void ExpectTruncated(const std::string& original, const std::string& result) {
    const std::string header = HeaderOf(original);
    // The header is always followed by CR LF, whatever line end the original used.
    ASSERT_EQ(result.compare(0, header.size() + 2, header + "\r\n"), 0);
    const std::string tail = result.substr(header.size() + 2);
    ASSERT_FALSE(tail.empty());
    ASSERT_LE(tail.size(), std::size_t(kReportKeptBytes));
    // For example, a 250000-byte original whose kept tail is 99990 bytes keeps everything from
    // byte 150010 on, and its boundary is 150000.
    const std::size_t firstKept = original.size() - tail.size();
    EXPECT_EQ(original.substr(firstKept), tail);
    const std::size_t boundary = original.size() - std::size_t(kReportKeptBytes);
    const std::string dropped = original.substr(boundary, firstKept - boundary);
    const std::size_t end = dropped.find_first_of("\r\n");
    ASSERT_NE(end, std::string::npos);
    // The dropped bytes run up to their first line end. Either that end is exactly CR LF and
    // closes them, or it is a single CR or LF and is their last byte, so the kept tail starts on a
    // whole line.
    EXPECT_TRUE(dropped.substr(end) == "\r\n" || dropped.size() == end + 1);
}

TEST_F(ReportFileTest, UpToTheLimitTheReportIsReadWhole) {
    test::ScriptedBoxes boxes;
    // 200000 bytes is still within the limit: the report loads whole and no box is shown.
    const std::string text = test::GenerateReport({.bytes = 200000});
    WriteFile(dir / "wdfw.rep", text);
    ASSERT_EQ(Load(), LoadResult::Loaded);
    EXPECT_EQ(loaded.bytes, text);
    EXPECT_EQ(loaded.bytes.size(), 200000u);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ReportFileTest, OneByteMoreAsksToTruncate) {
    const std::string text = test::GenerateReport({.bytes = 200001, .seed = 2});
    const struct {
        const char* what;
        uint32_t answer;
        bool truncated, backup;
    } cases[] = {
        {"Yes", pf::DIALOG_YES, true, true},
        {"No", pf::DIALOG_NO, true, false},
        {"Cancel", pf::DIALOG_CANCEL, false, false},
        {"closed", 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "wdfw.rep", text);
        // Removing the backup between cases keeps its name free, so the next case's backup does
        // not get the -2 name and the box text stays the same.
        fs::remove(dir / "wdfw.1999-01-31..rep");
        // An answer of 0 leaves the script empty, which is the closed-box case.
        test::ScriptedBoxes boxes(c.answer ? std::deque<uint32_t>{c.answer}
                                           : std::deque<uint32_t>{});
        const LoadResult result = Load();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].kind, pf::DIALOG_INFORMATION);
        EXPECT_EQ(boxes.shown[0].buttons, pf::DIALOG_YES | pf::DIALOG_NO | pf::DIALOG_CANCEL);
        // The box names the file's size and the backup name built from kToday.
        EXPECT_EQ(boxes.shown[0].text,
                  "File Size is Too Big ! (200001 bytes)\nChoose 'Yes' to truncate the file to "
                  "100000 bytes,\nand backup to 'wdfw.1999-01-31..rep'\nor 'No' to skip the "
                  "backup.");
        EXPECT_EQ(fs::exists(dir / "wdfw.1999-01-31..rep"), c.backup);
        if (c.backup) {
            EXPECT_EQ(ReadFile(dir / "wdfw.1999-01-31..rep"), text);
        }
        // Cancel and a closed box leave the file unchanged and the report not loaded.
        if (!c.truncated) {
            EXPECT_EQ(result, LoadResult::NotLoaded);
            EXPECT_EQ(ReadFile(dir / "wdfw.rep"), text);
            continue;
        }
        ASSERT_EQ(result, LoadResult::Loaded);
        const std::string now = ReadFile(dir / "wdfw.rep");
        // What was loaded is the truncated file, not the original.
        EXPECT_EQ(loaded.bytes, now);
        ExpectTruncated(text, now);
    }
}

TEST_F(ReportFileTest, TruncationKeepsWholeLinesWhateverTheirEnds) {
    const std::string filler = std::string(1400, 'f');
    const std::string tabbed = std::string(700, 'g') + "\t" + std::string(799, 'g');
    const struct {
        const char* what;
        std::string header, lineEnd, boundaryLine;
        std::string kept; // the truncated report's first line
    } cases[] = {
        {"CR LF", "A;B;C", "\r\n", "", "A;B;C"},
        {"CR only", "A;B;C", "\r", "", "A;B;C"},
        {"LF only", "A;B;C", "\n", "", "A;B;C"},
        // A line of 1,500 bytes across the boundary: a look at only the block's first
        // 1,000 bytes would keep a piece of it.
        {"long line in the block", "A;B;C", "\r\n", "x;" + filler, "A;B;C"},
        {"tab in that line", "A;B;C", "\r\n", tabbed, "A;B;C"},
        // The header is the first line of the file's first 1,000 bytes; a tab ends it.
        {"header with a tab", "A\tB;C;" + std::string(1200, 'h'), "\r\n", "", "A"},
        {"long header", "A;B;" + std::string(1200, 'h'), "\r\n", "",
         "A;B;" + std::string(996, 'h')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.header + c.lineEnd;
        // Rows up to just before the boundary, the boundary line, then rows to the end.
        const std::size_t size = 250000;
        const std::size_t boundary = size - std::size_t(kReportKeptBytes);
        std::size_t n = 0;
        auto row = [&] { return "row" + std::to_string(n++) + ";v;w" + c.lineEnd; };
        // The 30-byte margin leaves room for the last row. Half the boundary line's length is
        // allowed before the boundary, so that line straddles it.
        while (text.size() + 30 < boundary - c.boundaryLine.size() / 2)
            text += row();
        text += c.boundaryLine + c.lineEnd;
        // Rows are added until the text reaches at least 250000 bytes, well over the limit.
        while (text.size() < size)
            text += row();
        WriteFile(dir / "wdfw.rep", text);
        // The answer No truncates the report without a backup.
        test::ScriptedBoxes boxes({pf::DIALOG_NO});
        ASSERT_EQ(Load(), LoadResult::Loaded);
        const std::string now = ReadFile(dir / "wdfw.rep");
        ExpectTruncated(text, now);
        // The first line of the result is the header as the code reads it. It stops at a tab, or
        // is cut at 1000 bytes for the long header: "A;B;" plus 996 h.
        EXPECT_EQ(LinesOf(now)[0], c.kept);
        if (!c.boundaryLine.empty()) {
            // The straddling line is dropped whole: its last 20 bytes, which lie past the
            // boundary, must not survive.
            EXPECT_EQ(now.find(c.boundaryLine.substr(c.boundaryLine.size() - 20)),
                      std::string::npos);
        }
    }
}

TEST_F(ReportFileTest, ABlockWithoutLineEndsKeepsOnlyTheHeader) {
    // The last 100000 bytes hold no line end, so there is no line start to keep from, and only the
    // header and CR LF remain.
    const std::string text = "A;B\r\n" + std::string(200100, 'z');
    WriteFile(dir / "wdfw.rep", text);
    test::ScriptedBoxes boxes({pf::DIALOG_NO});
    ASSERT_EQ(Load(), LoadResult::Loaded);
    EXPECT_EQ(ReadFile(dir / "wdfw.rep"), "A;B\r\n");
}

// A report of one long line keeps what the box promised: the first line of its first
// 1,000 bytes; it is then under the limit, and the next opening asks nothing.
TEST_F(ReportFileTest, AReportOfOneLongLineIsCutToTheLimit) {
    // One line of 5242880 bytes with no line end, so the header is its first 1000 bytes.
    std::string text(5242880, 'x');
    text.replace(0, 8, "Date;Fi;");
    WriteFile(dir / "wdfw.rep", text);
    test::ScriptedBoxes boxes({pf::DIALOG_YES});
    ASSERT_EQ(Load(), LoadResult::Loaded);
    // The result is 1002 bytes, far under the limit, while the backup keeps all of the original's
    // bytes.
    EXPECT_EQ(ReadFile(dir / "wdfw.rep"), text.substr(0, kReportHeaderBytes) + "\r\n");
    EXPECT_EQ(fs::file_size(dir / "wdfw.1999-01-31..rep"), text.size());
    ASSERT_EQ(Load(), LoadResult::Loaded);
    // There is still only one box: the second load found the file small enough and asked nothing.
    EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST_F(ReportFileTest, ASecondTruncationOnTheSameDayKeepsTheFirstBackup) {
    const std::string first = test::GenerateReport({.bytes = 210000, .seed = 3});
    const std::string second = test::GenerateReport({.bytes = 220000, .seed = 4});
    WriteFile(dir / "wdfw.rep", first);
    // Three answers are scripted, but only two boxes are expected.
    test::ScriptedBoxes boxes({pf::DIALOG_YES, pf::DIALOG_YES, pf::DIALOG_YES});
    ASSERT_EQ(Load(), LoadResult::Loaded);
    WriteFile(dir / "wdfw.rep", second);
    ASSERT_EQ(Load(), LoadResult::Loaded);
    EXPECT_EQ(ReadFile(dir / "wdfw.1999-01-31..rep"), first);
    // The first backup's name is taken, so the second adds -2 before the old extension, and its
    // box names it.
    EXPECT_EQ(ReadFile(dir / "wdfw.1999-01-31-2..rep"), second);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_NE(boxes.shown[1].text.find("'wdfw.1999-01-31-2..rep'"), std::string::npos);
}

// Read while the gateway was in the middle of a record, which it ends during the question.
TEST_F(ReportFileTest, LinesAppendedDuringTheQuestionAreKept) {
    const std::string begun = "1999-03-10;10:00:00";
    // The report ends in the middle of a record, without a line end.
    const std::string text = test::GenerateReport({.bytes = 230000, .seed = 5}) + begun;
    WriteFile(dir / "wdfw.rep", text);
    const std::string late = ";FTP;127.0.0.1;new.exe;Bar;Deleted\r\nlate;row;appended\r\n";
    // The presenter appends to the report while the question is open, before the truncation is
    // written. The previous presenter is restored after the load.
    auto previous = pf::SetDialogPresenter([&](const pf::DialogRequest&) {
        test::AppendToReport(dir / "wdfw.rep", late);
        return pf::DIALOG_YES;
    });
    EXPECT_EQ(Load(), LoadResult::Loaded);
    pf::SetDialogPresenter(previous);
    const std::string now = ReadFile(dir / "wdfw.rep");
    ASSERT_GT(now.size(), begun.size() + late.size());
    // The unfinished record and the bytes appended after the read stay at the end, in order.
    EXPECT_EQ(now.substr(now.size() - begun.size() - late.size()), begun + late);
    ExpectTruncated(text, now.substr(0, now.size() - late.size()));
    // Only the backup's first text.size() bytes are checked.
    EXPECT_EQ(ReadFile(dir / "wdfw.1999-01-31..rep").substr(0, text.size()), text);
}

TEST_F(ReportFileTest, FailuresLeaveTheReportAsItWas) {
    const std::string text = test::GenerateReport({.bytes = 210000, .seed = 6});
    const struct {
        const char* what;
        bool failCopy, failRewrite, readOnly;
        size_t boxes;
    } cases[] = {
        {"backup fails", true, false, false, 1},  // nothing more is shown
        {"rewrite fails", false, true, false, 2}, // the failed write is reported
        {"read-only", false, false, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture's files object is reused, so both failure flags are set anew in every case,
        // and the backup is removed each time.
        fs::remove(dir / "wdfw.1999-01-31..rep");
        WriteFile(dir / "wdfw.rep", text);
        // 0444 makes the report read-only for the third case, and 0644 restores it for the others.
        chmod((dir / "wdfw.rep").c_str(), c.readOnly ? 0444 : 0644);
        files.failCopy = c.failCopy;
        files.failRewrite = c.failRewrite;
        // Yes answers the question, and OK answers an error box if one comes.
        test::ScriptedBoxes boxes({pf::DIALOG_YES, pf::DIALOG_OK});
        EXPECT_EQ(Load(), LoadResult::NotLoaded);
        EXPECT_EQ(ReadFile(dir / "wdfw.rep"), text);
        ASSERT_EQ(boxes.shown.size(), c.boxes);
        if (c.boxes == 2) {
            // The error box names the report's full path.
            EXPECT_EQ(boxes.shown[1].text, "Failed to write report file:\r\n" + Name());
        }
    }
}

TEST_F(ReportFileTest, OnlyARegularFileIsRead) {
    // A missing report gives NotLoaded, not ReadError.
    EXPECT_EQ(Load(), LoadResult::NotLoaded); // missing
    fs::create_directory(dir / "wdfw.rep");
    EXPECT_EQ(Load(), LoadResult::ReadError);
    fs::remove(dir / "wdfw.rep");
    // Opening a FIFO for reading blocks until a writer appears, so the load must refuse it without
    // opening it that way.
    ASSERT_EQ(mkfifo((dir / "wdfw.rep").c_str(), 0600), 0);
    EXPECT_EQ(Load(), LoadResult::ReadError); // and it does not hang
}

// A save replaces what was read; the lines the gateway appended since stay after it, and
// a report that changed otherwise is left as it is.
TEST_F(ReportFileTest, ASaveReplacesWhatWasReadAndKeepsWhatWasAppended) {
    const std::string text = "A;B\r\nx;1\r\ny;2\r\n";
    const std::string late = "z;3\r\n";
    const auto nothing = [](const fs::path&) {};
    const auto appended = [&](const fs::path& f) { test::AppendToReport(f, late); };
    const struct {
        const char* what;
        std::function<void(const fs::path&)> meanwhile;
        std::string saved;
        bool failRewrite;
        SaveResult result;
        std::string after; // empty: as it was before the save
    } cases[] = {
        {"saved", nothing, "A;B\r\nx;1\r\n", false, SaveResult::Saved, "A;B\r\nx;1\r\n"},
        {"saved longer", nothing, "A;B;C\r\nx;1;\r\ny;2;\r\n", false, SaveResult::Saved,
         "A;B;C\r\nx;1;\r\ny;2;\r\n"},
        {"appended to", appended, "A;B\r\nx;1\r\n", false, SaveResult::Saved,
         "A;B\r\nx;1\r\n" + late},
        {"appended to, saved longer", appended, "A;B;C\r\nx;1;\r\ny;2;\r\n", false,
         SaveResult::Saved, "A;B;C\r\nx;1;\r\ny;2;\r\n" + late},
        // Only its time changed: what was read is still there.
        {"touched",
         [](const fs::path& f) {
             // Only the modification time moves, one second forward. The bytes stay as read, so
             // the save goes ahead.
             fs::last_write_time(f, fs::last_write_time(f) + std::chrono::seconds(1));
         },
         "A;B\r\n", false, SaveResult::Saved, "A;B\r\n"},
        {"no columns", nothing, "", false, SaveResult::NoColumns, ""},
        {"rewritten", [](const fs::path& f) { WriteFile(f, "A;B\r\nx;9\r\ny;2\r\n"); }, "A;B\r\n",
         false, SaveResult::Changed, ""},
        {"shortened", [](const fs::path& f) { WriteFile(f, "A;B\r\nx;1\r\n"); }, "A;B\r\n", false,
         SaveResult::Changed, ""},
        {"read-only", [](const fs::path& f) { chmod(f.c_str(), 0444); }, "A;B\r\n", false,
         SaveResult::Failed, ""},
        {"missing", [](const fs::path& f) { fs::remove(f); }, "A;B\r\n", false, SaveResult::Failed,
         ""},
        {"a folder",
         [](const fs::path& f) {
             // The report is replaced by a directory of the same name, which the save must refuse.
             fs::remove(f);
             fs::create_directory(f);
         },
         "A;B\r\n", false, SaveResult::Failed, ""},
        {"write fails", nothing, "A;B\r\n", true, SaveResult::Failed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own directory, so no case sees another case's file.
        test::TempDir own;
        const fs::path file = own / "wdfw.rep";
        WriteFile(file, text);
        LoadedReport read;
        ASSERT_EQ(LoadReportFile(files, file.string(), kToday, read), LoadResult::Loaded);
        c.meanwhile(file);
        // before holds what the save must leave when a case expects no change. A missing or
        // non-regular file reads as empty.
        const std::string before = fs::is_regular_file(file) ? ReadFile(file) : "";
        files.failRewrite = c.failRewrite;
        // The save gets the bytes that were loaded, so it can tell lines appended since the load
        // from a report that changed. In these cases, a same-size file with other bytes or a
        // shorter file gives Changed, and an empty text gives NoColumns.
        EXPECT_EQ(SaveReportFile(files, file.string(), c.saved, read.bytes), c.result);
        if (fs::is_regular_file(file)) {
            // An empty after means the file must be byte for byte what it was before the save.
            EXPECT_EQ(ReadFile(file), c.after.empty() ? before : c.after);
        }
    }
}

// Written in place, the report stays the one file that all its names share: a save and
// a truncation reach the other name too.
TEST_F(ReportFileTest, AHardLinkedReportStaysOneFile) {
    const fs::path file = dir / "wdfw.rep";
    WriteFile(file, "A;B\r\nx;1\r\n");
    // gateway.rep is a second name for the same inode. The checks read through it, so they see
    // only writes made to that inode.
    fs::create_hard_link(file, dir / "gateway.rep");
    const auto inode = [](const fs::path& p) {
        // On failure, stat leaves st zeroed from its initializer.
        struct stat st {};
        stat(p.c_str(), &st);
        return st.st_ino;
    };
    const ino_t before = inode(file);
    ASSERT_EQ(Load(), LoadResult::Loaded);
    EXPECT_EQ(SaveReportFile(files, Name(), "A;B\r\n", loaded.bytes), SaveResult::Saved);
    // The save shows through the other name.
    EXPECT_EQ(ReadFile(dir / "gateway.rep"), "A;B\r\n");

    const std::string big = test::GenerateReport({.bytes = 210000, .seed = 8});
    WriteFile(file, big);
    test::ScriptedBoxes boxes({pf::DIALOG_NO});
    ASSERT_EQ(Load(), LoadResult::Loaded);
    // The truncation also shows through the other name, and afterwards the inode number and the
    // link count of 2 are unchanged.
    ExpectTruncated(big, ReadFile(dir / "gateway.rep"));
    EXPECT_EQ(inode(file), before);
    EXPECT_EQ(fs::hard_link_count(file), 2u);
}

// A link in the report's place is refused as a FIFO is: neither read, nor truncated,
// nor rewritten through.
TEST_F(ReportFileTest, ALinkedReportIsRefused) {
    fs::create_directory(dir / "real");
    const std::string big = test::GenerateReport({.bytes = 210000, .seed = 7});
    // Two reports: a small one, and one over the limit that would otherwise raise the truncation
    // question.
    for (const std::string& text : {std::string("A;B\r\nx;1\r\n"), big}) {
        SCOPED_TRACE(text.size());
        WriteFile(dir / "real" / "gateway.rep", text);
        fs::remove(dir / "wdfw.rep");
        fs::create_symlink(dir / "real" / "gateway.rep", dir / "wdfw.rep");
        test::ScriptedBoxes boxes({pf::DIALOG_YES});
        EXPECT_EQ(Load(), LoadResult::ReadError);
        // The link is refused before any size check, so no box is shown even for the big report.
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_EQ(SaveReportFile(files, Name(), "A;B\r\n", text), SaveResult::Failed);
        EXPECT_TRUE(fs::is_symlink(dir / "wdfw.rep"));
        EXPECT_EQ(ReadFile(dir / "real" / "gateway.rep"), text);
        // rewrites counts over both iterations, so no rewrite was ever attempted.
        EXPECT_EQ(files.rewrites, 0);
    }
}

TEST(FirstLine, EndsAtAControlCharacterAndSkipsTheRunOfThem) {
    const struct {
        std::string buffer;
        std::string line;
        std::size_t next;
    } cases[] = {
        {"", "", 0},
        {"A;B", "A;B", 3},
        {"A;B\r\nx", "A;B", 5},
        {"A\tB\n", "A", 2},
        {"\r\n\r\nx", "", 4},
        {std::string("A\0\x1F\x7F", 4), "A", 3},
        {"\xE9t\xFF\n", "\xE9t\xFF", 4}, // bytes above 127 are text
    };
    // The fifth case skips two line ends at once, giving an empty line and 4. The sixth skips NUL
    // and 0x1F, but 0x7F ends the run, giving 3.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.buffer));
        std::string_view line;
        // FirstLine returns the offset just past the run of control bytes that follows the line,
        // for example 5 for "A;B\r\nx". The line is set to the bytes before the first control
        // byte.
        EXPECT_EQ(FirstLine(c.buffer, line), c.next);
        EXPECT_EQ(line, c.line);
    }
}

TEST(BackupName, DateAndAttemptBeforeTheOldExtension) {
    // The date, and an attempt number when one is given, go after the base name and before the old
    // extension, whose dot stays and makes the double dot.
    EXPECT_EQ(BackupName("C:\\GW\\wdfw.rep", kToday), "C:\\GW\\wdfw.1999-01-31..rep");
    EXPECT_EQ(BackupName("wdfw.rep", {2004, 11, 5}, 3), "wdfw.2004-11-05-3..rep");
    // A dot in a folder name is not an extension. report has none, so the name ends with the date
    // and a single trailing dot.
    EXPECT_EQ(BackupName("C:\\A.B\\report", kToday), "C:\\A.B\\report.1999-01-31.");
}

} // namespace
} // namespace wd::monitor
