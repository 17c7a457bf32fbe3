// Rewriting the start of a file another process appends to: in place, keeping what
// arrives meanwhile, and undone when a write fails.
#include "wd/platform/growing_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_env.h"

namespace wd::platform {
namespace {

namespace fs = std::filesystem;
using wd::test::ReadFile;
using wd::test::TempDir;
using wd::test::WriteFile;

// A file in memory whose calls are counted. Before one call an appending writer's record
// arrives; one call fails (a failing write or append leaves the first half of its bytes),
// and with failAfter every write after it fails too.
class ScriptedFile final : public GrowingFile {
public:
    explicit ScriptedFile(std::string bytes) : bytes(std::move(bytes)) {}

    std::string bytes;
    std::vector<std::string> calls;
    int appendBefore = -1;
    std::string record = "late;record\r\n";
    int failAt = -1;
    bool failAfter = false;

    bool Size(int64_t& size) override {
        if (!Next("Size", false))
            return false;
        size = int64_t(bytes.size());
        return true;
    }
    bool ReadAt(int64_t offset, std::size_t count, std::string& out) override {
        if (!Next("ReadAt", false))
            return false;
        out = std::size_t(offset) < bytes.size() ? bytes.substr(std::size_t(offset), count) : "";
        return true;
    }
    bool WriteAt(int64_t offset, std::string_view b) override {
        const bool ok = Next("WriteAt", true);
        Put(std::size_t(offset), ok ? b : b.substr(0, b.size() / 2));
        return ok;
    }
    bool Append(std::string_view b, std::size_t& written, int64_t& end) override {
        const bool ok = Next("Append", true);
        written = ok ? b.size() : b.size() / 2;
        bytes.append(b.substr(0, written));
        end = int64_t(bytes.size());
        return ok;
    }
    bool Cut(int64_t size) override {
        if (!Next("Cut", true))
            return false;
        bytes.resize(std::size_t(size));
        return true;
    }

private:
    bool Next(const char* name, bool writes) {
        const int call = int(calls.size());
        calls.emplace_back(name);
        if (call == appendBefore)
            bytes += record;
        return call != failAt && !(failAfter && failAt >= 0 && call > failAt && writes);
    }
    void Put(std::size_t offset, std::string_view b) {
        if (offset + b.size() > bytes.size())
            bytes.resize(offset + b.size());
        bytes.replace(offset, b.size(), b);
    }
};

struct Rewrite {
    const char* what;
    std::string read;     // the file as it was read: the old start
    std::string appended; // what the writer appended since
    std::string newStart;
};

const std::string kRead = "Date;File\r\n1999-03-07;a.exe\r\n1999-03-08;b.class\r\n";

std::vector<Rewrite> Rewrites() {
    return {
        {"shorter", kRead, "1999-03-09;c.doc\r\n", "Date;File\r\n"},
        {"empty", kRead, "1999-03-09;c.doc\r\n", ""},
        {"as long", kRead, "1999-03-09;c.doc\r\n", std::string(kRead.size(), 'x')},
        {"longer", kRead, "1999-03-09;c.doc\r\n", kRead + "1999-03-08;b.class;extra\r\n"},
        {"nothing appended", kRead, "", "Date;File\r\n"},
        // More than one chunk to move down behind the new start.
        {"a long tail", kRead, std::string(150000, 't') + "\r\n", "Date;File\r\n"},
    };
}

StartRewrite RewriteQuietly(ScriptedFile& file, const Rewrite& r) {
    return RewriteStart(file, int64_t(r.read.size()), r.newStart, r.read, [] { return true; });
}

// Whatever a writer appends, whenever it does, follows the new start, whole.
TEST(RewriteStart, KeepsWhatIsAppendedBeforeAnyOfItsCalls) {
    for (const Rewrite& r : Rewrites()) {
        SCOPED_TRACE(r.what);
        ScriptedFile quiet(r.read + r.appended);
        ASSERT_EQ(RewriteQuietly(quiet, r), StartRewrite::Done);
        EXPECT_EQ(quiet.bytes, r.newStart + r.appended);
        for (int call = 0; call < int(quiet.calls.size()); ++call) {
            // The one moment a writer that takes no lock is not safe: between the read
            // that finds the end and the cut.
            if (quiet.calls[std::size_t(call)] == "Cut")
                continue;
            SCOPED_TRACE("appended before call " + std::to_string(call));
            ScriptedFile file(r.read + r.appended);
            file.appendBefore = call;
            ASSERT_EQ(RewriteQuietly(file, r), StartRewrite::Done);
            EXPECT_EQ(file.bytes, r.newStart + r.appended + file.record);
        }
    }
}

// The first write a rewrite makes, in a run without interference.
int FirstWrite(const Rewrite& r) {
    ScriptedFile quiet(r.read + r.appended);
    RewriteQuietly(quiet, r);
    for (std::size_t call = 0; call < quiet.calls.size(); ++call)
        if (quiet.calls[call] == "WriteAt" || quiet.calls[call] == "Append")
            return int(call);
    return -1;
}

// Also when a record arrived during the rewrite, and so had to be moved as well.
TEST(RewriteStart, AFailedCallLeavesTheFileAsItWas) {
    for (const Rewrite& r : Rewrites()) {
        for (const int appendBefore : {-1, FirstWrite(r)}) {
            const std::string before = r.read + r.appended;
            ScriptedFile quiet(before);
            quiet.appendBefore = appendBefore;
            ASSERT_EQ(RewriteQuietly(quiet, r), StartRewrite::Done);
            const std::string whole = before + (appendBefore >= 0 ? quiet.record : "");
            for (int call = 0; call < int(quiet.calls.size()); ++call) {
                for (const bool failAfter : {false, true}) {
                    SCOPED_TRACE(std::string(r.what) +
                                 (appendBefore >= 0 ? ", a record arriving" : "") + ": call " +
                                 std::to_string(call) + " (" + quiet.calls[std::size_t(call)] +
                                 ") fails" + (failAfter ? ", and every write after it" : ""));
                    ScriptedFile file(before);
                    file.appendBefore = appendBefore;
                    file.failAt = call;
                    file.failAfter = failAfter;
                    const StartRewrite outcome = RewriteQuietly(file, r);
                    if (outcome == StartRewrite::Failed) {
                        EXPECT_EQ(file.bytes, call < appendBefore ? before : whole);
                        continue;
                    }
                    // Only when the undo fails too, or the room of a longer start cannot
                    // be found again: then at most line ends were added.
                    ASSERT_EQ(outcome, StartRewrite::NotUndone);
                    if (!failAfter) {
                        EXPECT_GT(r.newStart.size(), r.read.size());
                        EXPECT_EQ(file.bytes.substr(0, whole.size()), whole);
                        EXPECT_EQ(file.bytes.find_first_not_of('\n', whole.size()),
                                  std::string::npos);
                    }
                }
            }
        }
    }
}

TEST(RewriteStart, AFileThatIsNotTheOneReadIsLeftAlone) {
    const struct {
        const char* what;
        std::string now;
        bool copy; // whether the copy is made, and so may be refused
        StartRewrite outcome;
    } cases[] = {
        {"shorter than what was read", kRead.substr(0, kRead.size() - 1), false,
         StartRewrite::Changed},
        {"rewritten", "d" + kRead.substr(1), false, StartRewrite::Changed},
        {"no copy", kRead, true, StartRewrite::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedFile file(c.now);
        bool asked = false;
        EXPECT_EQ(RewriteStart(file, int64_t(kRead.size()), "Date;File\r\n", kRead,
                               [&] {
                                   asked = true;
                                   return false;
                               }),
                  c.outcome);
        EXPECT_EQ(asked, c.copy);
        EXPECT_EQ(file.bytes, c.now);
        for (const std::string& call : file.calls)
            EXPECT_TRUE(call == "Size" || call == "ReadAt") << call;
    }
}

struct FileId {
    dev_t dev;
    ino_t ino;
    nlink_t links;
    mode_t mode;
};

FileId IdOf(const fs::path& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return {st.st_dev, st.st_ino, st.st_nlink, mode_t(st.st_mode & 07777)};
}

fs::path KeptFolder() {
    return fs::path(std::getenv("XDG_DATA_HOME")) / "wardmere" / "kept";
}

bool NothingKept() {
    return !fs::exists(KeptFolder()) || fs::is_empty(KeptFolder());
}

// The same file, with its links, mode and the writers that hold it open for appending.
TEST(RewriteFileStart, WritesTheFileItselfAndKeepsItsAppendingWriters) {
    for (const Rewrite& r : Rewrites()) {
        SCOPED_TRACE(r.what);
        TempDir dir;
        const fs::path file = dir / "wdfw.rep";
        WriteFile(file, r.read + r.appended);
        chmod(file.c_str(), 0640);
        fs::create_hard_link(file, dir / "second.rep");
        const FileId before = IdOf(file);
        const int writer = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(writer, 0);

        const StartRewriteResult result =
            RewriteFileStart(file.string(), int64_t(r.read.size()), r.newStart, r.read);
        ASSERT_EQ(result.outcome, StartRewrite::Done);
        const std::string record = "1999-03-10;after.exe\r\n";
        ASSERT_EQ(write(writer, record.data(), record.size()), ssize_t(record.size()));
        close(writer);

        EXPECT_EQ(ReadFile(file), r.newStart + r.appended + record);
        EXPECT_EQ(ReadFile(dir / "second.rep"), ReadFile(file));
        const FileId after = IdOf(file);
        EXPECT_EQ(after.dev, before.dev);
        EXPECT_EQ(after.ino, before.ino);
        EXPECT_EQ(after.links, 2u);
        EXPECT_EQ(after.mode, 0640u);
        EXPECT_TRUE(result.keptCopy.empty());
        EXPECT_TRUE(NothingKept());
    }
}

TEST(RewriteFileStart, RefusesALinkAndAFileThatIsNoLongerTheOneRead) {
    TempDir dir;
    const fs::path file = dir / "wdfw.rep";
    WriteFile(file, kRead);
    fs::create_symlink("wdfw.rep", dir / "link.rep");
    EXPECT_EQ(RewriteFileStart((dir / "link.rep").string(), int64_t(kRead.size()), "x").outcome,
              StartRewrite::Failed);
    EXPECT_EQ(
        RewriteFileStart(file.string(), int64_t(kRead.size()), "x", "d" + kRead.substr(1)).outcome,
        StartRewrite::Changed);
    EXPECT_EQ(RewriteFileStart(file.string(), int64_t(kRead.size()) + 1, "x").outcome,
              StartRewrite::Changed);
    EXPECT_EQ(RewriteFileStart((dir / "missing.rep").string(), 0, "x").outcome,
              StartRewrite::Failed);
    EXPECT_EQ(ReadFile(file), kRead);
    EXPECT_TRUE(fs::is_symlink(dir / "link.rep"));
    EXPECT_FALSE(fs::exists(dir / "missing.rep"));
    EXPECT_TRUE(NothingKept());
}

// Nothing is written before the copy of the file is safe on the disk.
TEST(RewriteFileStart, WithoutRoomForTheCopyNothingIsWritten) {
    TempDir dir, data;
    const fs::path file = dir / "wdfw.rep";
    WriteFile(file, kRead);
    const std::string home = std::getenv("XDG_DATA_HOME");
    WriteFile(data / "wardmere", "a file where the folder would be");
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    const StartRewrite outcome =
        RewriteFileStart(file.string(), int64_t(kRead.size()), "Date;File\r\n").outcome;
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    EXPECT_EQ(outcome, StartRewrite::Failed);
    EXPECT_EQ(ReadFile(file), kRead);
}

// A file that may not grow (a full disk, a size limit) is left as it was, also when
// only part of the room could be appended.
TEST(RewriteFileStart, AFileThatCannotGrowIsLeftAsItWas) {
    const std::string longer = kRead + "1999-03-08;b.class;extra\r\n";
    for (const rlim_t more : {rlim_t(0), rlim_t(5)}) {
        SCOPED_TRACE(more);
        TempDir dir;
        const fs::path file = dir / "wdfw.rep";
        WriteFile(file, kRead);
        struct rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = old;
        limit.rlim_cur = rlim_t(kRead.size()) + more;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        const StartRewrite outcome =
            RewriteFileStart(file.string(), int64_t(kRead.size()), longer, kRead).outcome;
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(outcome, StartRewrite::Failed);
        EXPECT_EQ(ReadFile(file), kRead);
        EXPECT_TRUE(NothingKept());
    }
}

// What a rewrite killed in the middle leaves is found by the file it was made of, under
// any of its names, and by no other file of that name; a later rewrite leaves it alone.
TEST(KeptCopiesOf, FindsWhatAKilledRewriteLeftOfTheFileOnly) {
    TempDir dir, other;
    const fs::path file = dir / "wdfw.rep";
    WriteFile(file, kRead);
    fs::create_hard_link(file, dir / "second.rep");
    WriteFile(other / "wdfw.rep", kRead);
    ASSERT_TRUE(KeptCopiesOf(file.string()).empty());
    ASSERT_EQ(wd::test::RunProgram(
                  {(wd::test::TestBuildDir() / "wdplat_probe").string(), "rewrite", file.string()}),
              128 + SIGXFSZ);
    const std::vector<std::string> copies = KeptCopiesOf(file.string());
    ASSERT_EQ(copies.size(), 1u);
    struct Remove {
        fs::path copy;
        ~Remove() { fs::remove(copy); }
    } remove{copies[0]};
    EXPECT_EQ(fs::path(copies[0]).parent_path(), KeptFolder());
    EXPECT_EQ(ReadFile(copies[0]), kRead);
    EXPECT_EQ(ReadFile(file), kRead); // killed at its first write
    EXPECT_EQ(KeptCopiesOf((dir / "second.rep").string()), copies);
    EXPECT_TRUE(KeptCopiesOf((other / "wdfw.rep").string()).empty());
    EXPECT_TRUE(KeptCopiesOf((dir / "missing.rep").string()).empty());
    // A copy cut short while it was made is not the file as it was.
    WriteFile(copies[0] + ".part", "Date;");
    EXPECT_EQ(KeptCopiesOf(file.string()), copies);
    fs::remove(copies[0] + ".part");
    ASSERT_EQ(RewriteFileStart(file.string(), int64_t(kRead.size()), "Date;File\r\n").outcome,
              StartRewrite::Done);
    EXPECT_EQ(KeptCopiesOf(file.string()), copies);
}

} // namespace
} // namespace wd::platform
