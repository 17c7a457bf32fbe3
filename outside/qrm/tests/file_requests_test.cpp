// File requests of the stand-in engine: results and Windows errors of open, create,
// read, write, seek, size, times, name, attributes and close.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <set>

#include "request_support.h"

namespace wd::outside::qrm::test {
namespace {

namespace fs = std::filesystem;
using namespace wd::engine;
using wd::test::ReadFile;
using wd::test::WriteFile;

class FileRequests : public EngineTest {};

// Leaves only read bits for owner and group, so any open for writing is refused with 5.
void MakeReadOnly(const fs::path& p) {
    fs::permissions(p, fs::perms::owner_read | fs::perms::group_read);
}

TEST_F(FileRequests, OpenErrorsAreWindowsNumbers) {
    WriteFile(dir / "file.com", "MZ");
    WriteFile(dir / "locked.com", "MZ");
    MakeReadOnly(dir / "locked.com");
    fs::create_directory(dir / "folder");
    // The FIFO has no writer, so an open that waited for one would hang the test.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    struct Case {
        int32_t code;
        std::string name;
        int32_t error; // 0: opens
    } cases[] = {
        {REQ_OPEN, "missing.com", 2},
        {REQ_OPEN_RW, "missing.com", 2},
        {REQ_OPEN, "nofolder/file.com", 3},
        {REQ_CREATE, "nofolder/file.com", 3},
        {REQ_OPEN_RW, "nofolder/file.com", 3},
        {REQ_OPEN, "file.com/below", 3},
        {REQ_OPEN, "folder", 5},
        {REQ_OPEN_RW, "folder", 5},
        {REQ_OPEN, "pipe", 5}, // never blocks on a FIFO
        {REQ_OPEN, "locked.com", 0},
        {REQ_OPEN_RW, "locked.com", 5},
        {REQ_CREATE, "locked.com", 5},
        {REQ_OPEN_RW, "file.com", 0},
        {REQ_CREATE, "new.com", 0},
    };
    // A missing file gives 2, a missing folder or a path below a file gives 3, and a folder or
    // FIFO gives 5; REQ_OPEN_RW cases go through Reopen and the others through Open.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.name);
        int32_t h = c.code == REQ_OPEN_RW ? Reopen(dir / c.name) : Open(c.code, dir / c.name);
        if (c.error == 0) {
            EXPECT_GT(h, 0);
            Close(h);
        } else {
            EXPECT_EQ(h, -c.error);
        }
    }
    // The refused REQ_OPEN_RW and REQ_CREATE opens left the read-only file as it was.
    EXPECT_EQ(ReadFile(dir / "locked.com"), "MZ");
}

TEST_F(FileRequests, WindowsFormPathsGoThroughTheDriveTable) {
    // The drive table named by WD_DRIVES maps A: to a folder that is not created and marks it
    // removable, and maps D: to the test folder.
    WriteFile(std::getenv("WD_DRIVES"),
              "[A:]\nFolder=" + (dir / "no-diskette").string() +
                  "\nType=removable\n[D:]\nFolder=" + dir.path().string() + "\n");
    WriteFile(dir / "DOS" / "Format.Com", "MZ");
    struct Case {
        std::string path;
        int32_t error;
    } cases[] = {
        {"D:\\DOS\\FORMAT.COM", 0}, // found without regard to case
        {"d:/dos/format.com", 0},   {"D:\\DOS\\NONE.COM", 2},
        {"D:\\NODIR\\X.COM", 3},    {"Q:\\X.COM", 3}, // unmapped letter
        {"A:\\X.COM", 21},                            // removable drive without its folder
    };
    // Names match without regard to case and with either slash; an unmapped letter gives 3, and
    // the removable drive whose folder is missing gives 21.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        int32_t h = Open(REQ_OPEN, c.path);
        if (c.error != 0) {
            EXPECT_EQ(h, -c.error);
            continue;
        }
        ASSERT_GT(h, 0);
        char name[256] = {};
        Request r(REQ_HANDLE_NAME, h, Ptr(name));
        r.Send();
        EXPECT_EQ(std::string(name), c.path); // the name as the caller gave it
        Close(h);
    }
    // A null name pointer gives 998 and sets P1 to -1, with Send returning 0.
    Request null(REQ_OPEN, 0, 1);
    EXPECT_EQ(null.Send(), 0);
    EXPECT_EQ(null.Error, 998);
    EXPECT_EQ(null.P1, -1);
}

TEST_F(FileRequests, FileOfTwoGigabytesIsRefused) {
    fs::path big = dir / "big.bin";
    WriteFile(big, "");
    fs::resize_file(big, 0x80000000ull); // sparse: takes no room
    // 0x80000000 bytes is one past the largest signed 32-bit offset, so both kinds of open refuse
    // it with 223, while 0x7FFFFFFF opens and reports that size.
    EXPECT_EQ(Open(REQ_OPEN, big), -223);
    EXPECT_EQ(Reopen(big), -223);
    fs::resize_file(big, 0x7FFFFFFFull);
    int32_t h = Open(REQ_OPEN, big);
    ASSERT_GT(h, 0);
    Request size(REQ_FILE_SIZE, h);
    size.Send();
    EXPECT_EQ(size.P2, 0x7FFFFFFF);
    Close(h);

    // Nor does a write or a seek take a file there.
    fs::resize_file(big, 0x7FFFFFFEull);
    // At 0x7FFFFFFE a 2-byte write would end at 0x80000000 and fails with 223, as does a seek
    // there; a 1-byte write ends exactly at 0x7FFFFFFF and is allowed.
    h = Reopen(big);
    ASSERT_GT(h, 0);
    EXPECT_EQ(Seek(REQ_SEEK_END, h, 0), 0x7FFFFFFE);
    Request grow(REQ_WRITE, h, Ptr("ab"), 2);
    grow.Send();
    EXPECT_EQ(grow.Error, 223);
    EXPECT_EQ(Seek(REQ_SEEK_CUR, h, 2), -1);
    Write(h, "a");
    Close(h);
    // The file ends at 0x7FFFFFFF, so the refused write added nothing.
    EXPECT_EQ(fs::file_size(big), 0x7FFFFFFFull);
}

TEST_F(FileRequests, HandlesAreNeverZeroOrMinusOneAndAllDiffer) {
    WriteFile(dir / "a", "x");
    std::set<int32_t> seen;
    // Three rounds of 200 open handles; within a round each handle differs, and a negative result
    // is minus the open's error.
    for (int round = 0; round < 3; ++round) {
        std::vector<int32_t> open;
        for (int i = 0; i < 200; ++i) {
            int32_t h = Open(REQ_OPEN, dir / "a");
            ASSERT_NE(h, 0);
            ASSERT_NE(h, -1);
            ASSERT_GT(h, 0) << "open failed with " << -h;
            EXPECT_TRUE(std::find(open.begin(), open.end(), h) == open.end());
            open.push_back(h);
        }
        // All 200 handles of a round are live together, and closing them brings the count back to
        // 0.
        EXPECT_EQ(QrmTestLiveHandles(), 200u);
        for (int32_t h : open)
            Close(h);
    }
    EXPECT_EQ(QrmTestLiveHandles(), 0u);
}

TEST_F(FileRequests, UnknownHandleIsErrorSixForEveryHandleRequest) {
    char buffer[256] = {};
    char t1[8], t2[8], t3[8];
    // Handle 0, -1, 0x7777 and one beyond 32 bits each make every handle request, close included,
    // return 0 with error 6.
    for (intptr_t handle : {intptr_t{0}, intptr_t{-1}, intptr_t{0x7777}, intptr_t{1} << 40}) {
        Request cases[] = {
            Request(REQ_READ, handle, Ptr(buffer), 10),
            Request(REQ_WRITE, handle, Ptr(buffer), 10),
            Request(REQ_SEEK_SET, handle, 0),
            Request(REQ_SEEK_CUR, handle, 0),
            Request(REQ_SEEK_END, handle, 0),
            Request(REQ_FILE_SIZE, handle),
            Request(REQ_GET_FILE_TIME, handle, Ptr(t1), Ptr(t2), Ptr(t3)),
            Request(REQ_SET_FILE_TIME, handle, Ptr(t1), Ptr(t2), Ptr(t3)),
            Request(REQ_HANDLE_NAME, handle, Ptr(buffer)),
            Request(REQ_CLOSE, handle),
        };
        for (auto& r : cases) {
            SCOPED_TRACE(std::to_string(r.Code) + " on " + std::to_string(handle));
            EXPECT_EQ(r.Send(), 0);
            EXPECT_EQ(r.Error, 6);
        }
    }
}

TEST_F(FileRequests, ClosedHandleIsGone) {
    WriteFile(dir / "a", "x");
    int32_t h = Open(REQ_OPEN, dir / "a");
    Close(h);
    Request again(REQ_CLOSE, h);
    again.Send();
    // A second close of the same handle finds nothing and gives 6.
    EXPECT_EQ(again.Error, 6);
}

TEST_F(FileRequests, ReadSeekAndSize) {
    WriteFile(dir / "data", "0123456789");
    int32_t h = Open(REQ_OPEN, dir / "data");
    ASSERT_GT(h, 0);
    EXPECT_EQ(Read(h, 4), "0123");
    struct Case {
        int32_t code;
        int32_t offset;
        int32_t position; // -1: fails
        std::string next; // what a read of 3 bytes gives afterwards
    } cases[] = {
        {REQ_SEEK_CUR, 2, 6, "678"},        {REQ_SEEK_SET, 1, 1, "123"},
        {REQ_SEEK_END, -3, 7, "789"},       {REQ_SEEK_CUR, -4, 0, "012"},
        {REQ_SEEK_END, 0, 10, ""},          {REQ_SEEK_SET, 20, 20, ""},
        {REQ_SEEK_END, -11, -1, ""},        {REQ_SEEK_SET, -1, -1, ""},
        {REQ_SEEK_CUR, 0x7FFFFFFF, -1, ""},
    };
    // Each case starts from position 4, so SEEK_CUR 2 lands at 6 and SEEK_CUR -4 at 0; a seek past
    // the end, to 20, is allowed and then reads nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.offset));
        ASSERT_EQ(Seek(REQ_SEEK_SET, h, 4), 4);
        // Targets below 0 fail with -1, as does 4 + 0x7FFFFFFF, which exceeds the largest 32-bit
        // position.
        EXPECT_EQ(Seek(c.code, h, c.offset), c.position);
        if (c.position >= 0) {
            EXPECT_EQ(Read(h, 3), c.next);
        }
    }
    Request failed(REQ_SEEK_SET, h, -4);
    failed.Send();
    EXPECT_EQ(failed.Error, 131);
    EXPECT_EQ(failed.P2, -1);
    Request size(REQ_FILE_SIZE, h);
    size.Send();
    EXPECT_EQ(size.Error, 0);
    // The seeks past the end left the size at 10.
    EXPECT_EQ(size.P2, 10);
    Close(h);
}

// Small reads come from bytes read ahead; whatever mix of reads, seeks, writes through
// another handle, cuts, short reads and size changes comes along, every answer is what
// the file holds at that moment, and every position is the caller's.
TEST_F(FileRequests, ReadsAheadAnswerWhatTheFileHolds) {
    // A fixed seed makes the 3000 steps the same on every run; pick(n) gives 0 to n-1.
    std::mt19937 rng(7);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::string content(40000, '\0');
    for (auto& c : content)
        c = static_cast<char>('a' + pick(26));
    fs::path path = dir / "tables.bin";
    WriteFile(path, content);
    // content models the file; the writer is opened through Reopen and the reader through Open,
    // and position tracks each one separately.
    int32_t writer = Reopen(path);
    int32_t reader = Open(REQ_OPEN, path);
    ASSERT_GT(writer, 0);
    ASSERT_GT(reader, 0);
    int64_t position[2] = {0, 0}; // writer, reader
    // Counts run from 1 to 20000, with 8191 and 8192 side by side.
    const int32_t counts[] = {1, 2, 10, 90, 4000, 8191, 8192, 20000};
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        int who = pick(2);
        int32_t h = who == 0 ? writer : reader;
        int64_t& pos = position[who];
        // The expected read result: up to n bytes of the model from pos, or nothing at or past its
        // end; substr stops at the end by itself.
        auto held = [&](int64_t n) {
            return pos >= static_cast<int64_t>(content.size())
                       ? std::string()
                       : content.substr(static_cast<size_t>(pos), static_cast<size_t>(n));
        };
        // Cases 0 to 3 each come up once in twelve steps, and the other eight in twelve are plain
        // reads.
        switch (pick(12)) {
        case 0: { // seek from the start, the position or the end
            // Takes SEEK_SET, SEEK_CUR and SEEK_END to be three consecutive codes.
            int32_t code = REQ_SEEK_SET + pick(3);
            int64_t base = code == REQ_SEEK_SET   ? 0
                           : code == REQ_SEEK_CUR ? pos
                                                  : static_cast<int64_t>(content.size());
            // One time in three this is a small offset of -100 to 99 from the base; otherwise the
            // offset makes the target an absolute 0 to 44999, beyond the 40000 bytes at the start;
            // a negative target must fail and keeps the position.
            int32_t offset = pick(3) == 0 ? pick(200) - 100 : pick(45000) - static_cast<int>(base);
            int64_t target = base + offset;
            ASSERT_EQ(Seek(code, h, offset), target < 0 ? -1 : target);
            if (target >= 0)
                pos = target;
            break;
        }
        case 1: { // a write through the other handle
            std::string bytes(static_cast<size_t>(1 + pick(300)),
                              static_cast<char>('A' + pick(26)));
            // The write always goes through the writer, even when the step picked the reader.
            Write(writer, bytes);
            // Past the end the model first grows with zero bytes: with the writer at 40010 on
            // 40000 bytes, writing 5 gives 40015 bytes, zero from 40000 to 40009.
            if (position[0] + static_cast<int64_t>(bytes.size()) >
                static_cast<int64_t>(content.size()))
                content.resize(static_cast<size_t>(position[0]) + bytes.size(), '\0');
            content.replace(static_cast<size_t>(position[0]), bytes.size(), bytes);
            position[0] += static_cast<int64_t>(bytes.size());
            break;
        }
        case 2: { // the file cut at the writer's position, or changed from outside
            if (pick(2) == 0) {
                Request cut(REQ_WRITE, writer, 0, 0);
                ASSERT_EQ(cut.Send(), 1);
                // Shrinks to the writer's position or, when the writer stands past the end, grows
                // to it with zeros: 30000 bytes with the writer at 35000 become 35000.
                content.resize(static_cast<size_t>(
                    std::min<int64_t>(position[0], static_cast<int64_t>(content.size()))));
                content.resize(static_cast<size_t>(position[0]), '\0');
            } else {
                // Rewrites the file from outside at 20000 to 39999 bytes; both handles must then
                // report the new size.
                content.resize(static_cast<size_t>(20000 + pick(20000)), 'z');
                WriteFile(path, content);
            }
            for (int32_t each : {writer, reader}) {
                Request size(REQ_FILE_SIZE, each);
                size.Send();
                ASSERT_EQ(size.P2, static_cast<intptr_t>(content.size()));
            }
            break;
        }
        case 3: { // a read cut short on purpose
            int32_t count = counts[pick(8)];
            int32_t cap = pick(100);
            // Caps only the next read at 0 to 99 bytes, so the expected result is at most
            // min(count, cap) bytes.
            QrmTestShortRead(1, cap);
            std::string got = Read(h, count);
            ASSERT_EQ(got, held(std::min(count, cap)));
            pos += static_cast<int64_t>(got.size());
            break;
        }
        default: {
            int32_t count = counts[pick(8)];
            std::string got = Read(h, count);
            ASSERT_EQ(got, held(count));
            pos += static_cast<int64_t>(got.size());
            break;
        }
        }
    }
    Close(writer);
    Close(reader);
    // After the 3000 mixed steps the file on disk equals the model.
    EXPECT_EQ(ReadFile(path), content);
}

TEST_F(FileRequests, OffsetsAreTakenAsThirtyTwoBits) {
    WriteFile(dir / "data", "0123456789");
    int32_t h = Open(REQ_OPEN, dir / "data");
    // -2 as a caller with 32-bit fields may leave it: zero-extended.
    EXPECT_EQ(Seek(REQ_SEEK_END, h, static_cast<int32_t>(0xFFFFFFFEu)), 8);
    // 0xFFFFFFFF arrives as a positive 64-bit value; taken as 32 bits it is -1, so the position is
    // 10 - 1 = 9.
    Request r(REQ_SEEK_END, h, intptr_t{0xFFFFFFFF});
    r.Send();
    EXPECT_EQ(r.P2, 9);
    Close(h);
}

TEST_F(FileRequests, ReadRefusesBadArguments) {
    WriteFile(dir / "data", "0123456789");
    int32_t h = Open(REQ_OPEN, dir / "data");
    char buffer[4];
    struct Case {
        intptr_t buffer, count;
        int32_t error;
    } cases[] = {{Ptr(buffer), -1, 87}, {0, 4, 998}, {0, 0, 0}};
    for (const auto& c : cases) {
        Request r(REQ_READ, h, c.buffer, c.count);
        r.Send();
        EXPECT_EQ(r.Error, c.error);
        EXPECT_EQ(r.P3, 0);
    }
    Close(h);
}

TEST_F(FileRequests, WriteNeedsAHandleOpenForWriting) {
    WriteFile(dir / "data", "0123456789");
    int32_t h = Open(REQ_OPEN, dir / "data");
    Request r(REQ_WRITE, h, Ptr("ab"), 2);
    r.Send();
    // The handle from REQ_OPEN is read-only, so a write and a zero-byte cut both give 5 and leave
    // the file unchanged.
    EXPECT_EQ(r.Error, 5);
    Request cut(REQ_WRITE, h, 0, 0);
    cut.Send();
    EXPECT_EQ(cut.Error, 5);
    Close(h);
    EXPECT_EQ(ReadFile(dir / "data"), "0123456789");
}

TEST_F(FileRequests, WriteOfZeroBytesCutsTheFileAtThePosition) {
    WriteFile(dir / "prog.com", std::string(100, 'v') + std::string(20, 'p'));
    int32_t h = Reopen(dir / "prog.com");
    ASSERT_GT(h, 0);
    EXPECT_EQ(Seek(REQ_SEEK_SET, h, 40), 40);
    Write(h, "XY");
    // After XY is written at 40 the position is 42, so the cut leaves 40 v bytes and XY, 42 in
    // all, and reports 0 in P3.
    Request cut(REQ_WRITE, h, 0, 0);
    EXPECT_EQ(cut.Send(), 1);
    EXPECT_EQ(cut.Error, 0);
    EXPECT_EQ(cut.P3, 0);
    Request size(REQ_FILE_SIZE, h);
    size.Send();
    EXPECT_EQ(size.P2, 42);
    Close(h);
    EXPECT_EQ(ReadFile(dir / "prog.com"), std::string(40, 'v') + "XY");
}

TEST_F(FileRequests, OpenForWritingKeepsTheFileCreateEmptiesItOnlyWithZero) {
    struct Case {
        int32_t code;
        intptr_t p2;
        std::string after;
    } cases[] = {
        {REQ_OPEN_RW, 1, "abcdef"},
        {REQ_CREATE, 1, "abcdef"},
        {REQ_CREATE, 0, ""},
    };
    // REQ_OPEN_RW and REQ_CREATE with P2 1 keep the contents; only REQ_CREATE with P2 0 empties
    // the file.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.p2));
        WriteFile(dir / "f", "abcdef");
        int32_t h = c.code == REQ_OPEN_RW ? Reopen(dir / "f") : Open(c.code, dir / "f", c.p2);
        ASSERT_GT(h, 0);
        EXPECT_EQ(Read(h, 10), c.after);
        Close(h);
        EXPECT_EQ(ReadFile(dir / "f"), c.after);
    }
    // REQ_CREATE with P2 0 also makes a file that did not exist.
    int32_t h = Open(REQ_CREATE, dir / "made", 0);
    ASSERT_GT(h, 0);
    Write(h, "new");
    Close(h);
    EXPECT_EQ(ReadFile(dir / "made"), "new");
}

TEST_F(FileRequests, FileTimesRoundTripOverAWrite) {
    fs::path f = dir / "prog.exe";
    WriteFile(f, "MZ program");
    // 2001-02-03 04:05:06.7 UTC
    const timespec stamp[2] = {{981173106, 700000000}, {981173106, 700000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), stamp, 0), 0);
    int32_t h = Reopen(f);
    uint64_t written = 0, accessed = 0, attributes = 0;
    Request get(REQ_GET_FILE_TIME, h, Ptr(&written), Ptr(&accessed), Ptr(&attributes));
    EXPECT_EQ(get.Send(), 1);
    // Windows file time counts 100-ns ticks since 1601: the seconds times 10^7, plus 7000000 for
    // 0.7 s, plus 116444736000000000 ticks from 1601 to 1970.
    const uint64_t expected = 981173106ull * 10000000ull + 7000000ull + 116444736000000000ull;
    EXPECT_EQ(written, expected);
    EXPECT_EQ(accessed, expected);
    EXPECT_EQ(attributes, 0x20u); // archive, as for any file not marked otherwise
    Write(h, "changed");
    // The write moved the modification time; setting the saved times back restores 981173106.7 s,
    // checked after the close.
    Request set(REQ_SET_FILE_TIME, h, Ptr(&written), Ptr(&accessed), Ptr(&attributes));
    EXPECT_EQ(set.Send(), 1);
    EXPECT_EQ(set.Error, 0);
    Close(h);
    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 981173106);
    EXPECT_EQ(st.st_mtim.tv_nsec, 700000000);
    // The 7 bytes of changed overwrite the first 7 of MZ program, leaving ram at the end.
    EXPECT_EQ(ReadFile(f), "changedram");
}

TEST_F(FileRequests, FileTimeAreasMustBeGiven) {
    WriteFile(dir / "f", "x");
    int32_t h = Reopen(dir / "f");
    uint64_t area = 0;
    for (int code : {REQ_GET_FILE_TIME, REQ_SET_FILE_TIME}) {
        Request r(code, h, Ptr(&area), 0, Ptr(&area));
        r.Send();
        // A null middle area is refused with 998 for getting and setting alike.
        EXPECT_EQ(r.Error, 998);
    }
    Close(h);
}

TEST_F(FileRequests, HandleNameIsThePathItWasOpenedWith) {
    WriteFile(dir / "Prog.Com", "x");
    std::string name = (dir / "Prog.Com").string();
    int32_t h = Open(REQ_OPEN, name);
    char buffer[256];
    // Prefilling with z shows whether a NUL was written after the name.
    memset(buffer, 'z', sizeof buffer);
    Request r(REQ_HANDLE_NAME, h, Ptr(buffer));
    EXPECT_EQ(r.Send(), 1);
    EXPECT_EQ(std::string(buffer), name);
    Close(h);

    // 255 bytes and the NUL fill the buffer; a longer name fails and is never cut, since
    // the cut name would be another file's.
    for (size_t length : {size_t{255}, size_t{256}}) {
        fs::path deep = dir.path() / "n";
        // Adds 40-character folders while a folder and its slash still fit, then sizes the file
        // name so the whole path is exactly length bytes, as the ASSERT checks.
        while (deep.string().size() + 41 < length)
            deep /= std::string(40, 'd');
        fs::create_directories(deep);
        fs::path file = deep / std::string(length - deep.string().size() - 1, 'f');
        ASSERT_EQ(file.string().size(), length);
        WriteFile(file, "x");
        h = Open(REQ_OPEN, file);
        ASSERT_GT(h, 0);
        memset(buffer, 'z', sizeof buffer);
        Request r(REQ_HANDLE_NAME, h, Ptr(buffer));
        if (length == 255) {
            EXPECT_EQ(r.Send(), 1);
            EXPECT_EQ(std::string(buffer), file.string());
        } else {
            EXPECT_EQ(r.Send(), 0);
            EXPECT_EQ(r.Error, 206);
            // The 256-byte name gives error 206 and leaves the buffer untouched, its first byte
            // still z.
            EXPECT_EQ(buffer[0], 'z');
        }
        Close(h);
    }
}

TEST_F(FileRequests, SetAttributesMakesAFileReadOnlyAndBack) {
    fs::path f = dir / "db.chk";
    WriteFile(f, "x");
    std::string name = f.string();
    Request ro(REQ_SET_ATTR, Ptr(name.c_str()), 0x01);
    // Attribute 0x01 makes the file read-only, so the reopen for writing gives 5.
    EXPECT_EQ(ro.Send(), 1);
    EXPECT_EQ(Reopen(f), -5);
    Request hidden(REQ_SET_ATTR, Ptr(name.c_str()), 0x02);
    // Setting 0x02 replaces the attributes: the read-only bit goes, the reopen succeeds, and only
    // 0x02 comes back, without the archive bit.
    EXPECT_EQ(hidden.Send(), 1);
    int32_t h = Reopen(f);
    ASSERT_GT(h, 0);
    uint64_t written, accessed, attributes = 0;
    Request get(REQ_GET_FILE_TIME, h, Ptr(&written), Ptr(&accessed), Ptr(&attributes));
    get.Send();
    EXPECT_EQ(attributes, 0x02u);
    Close(h);
    std::string missing = (dir / "none").string();
    Request gone(REQ_SET_ATTR, Ptr(missing.c_str()), 2);
    gone.Send();
    // A missing file gives 2.
    EXPECT_EQ(gone.Error, 2);
}

// Request 4 opens only the file a scan read and closed under that path: never a file the
// engine never read, such as the one an archive member's name names when it is cut short.
// Request 2 still opens a file of no known history: the databases it keeps.
TEST_F(FileRequests, ReopenForWritingOnlyWhatWasRead) {
    WriteFile(dir / "GAME.COM.wdz", "member");
    WriteFile(dir / "GAME.COM", "neighbour");
    // Reading and closing the .wdz file lets REQ_OPEN_RW open it, while GAME.COM, not read, is
    // refused with 5.
    Close(Open(REQ_OPEN, dir / "GAME.COM.wdz"));
    EXPECT_EQ(Open(REQ_OPEN_RW, dir / "GAME.COM"), -5);
    int32_t member = Open(REQ_OPEN_RW, dir / "GAME.COM.wdz");
    EXPECT_GT(member, 0);
    Close(member);
    // REQ_CREATE with P2 1 opens GAME.COM without a prior read and, per the last check, keeps its
    // contents.
    int32_t database = Open(REQ_CREATE, dir / "GAME.COM", 1);
    EXPECT_GT(database, 0);
    Close(database);
    EXPECT_EQ(ReadFile(dir / "GAME.COM"), "neighbour");
}

// A repair opens for writing what a scan opened and closed a moment before; a path
// that has become a link or another file by then must not be written.
TEST_F(FileRequests, ReopenForWritingRefusesLinksAndSwappedFiles) {
    fs::path target = dir / "precious";
    WriteFile(target, "keep me");
    fs::create_symlink(target, dir / "link.com");
    // Through the link, REQ_OPEN_RW, REQ_CREATE and setting attributes each give 5, while a
    // REQ_OPEN follows it; the target keeps its contents and its owner write bit.
    EXPECT_EQ(Reopen(dir / "link.com"), -5);
    EXPECT_EQ(Open(REQ_CREATE, dir / "link.com", 0), -5);
    std::string link = (dir / "link.com").string();
    Request attributes(REQ_SET_ATTR, Ptr(link.c_str()), 0x01);
    attributes.Send();
    EXPECT_EQ(attributes.Error, 5);
    int32_t viaLink = Open(REQ_OPEN, dir / "link.com"); // reading follows it
    EXPECT_GT(viaLink, 0);
    Close(viaLink);
    EXPECT_EQ(ReadFile(target), "keep me");
    EXPECT_TRUE((fs::status(target).permissions() & fs::perms::owner_write) != fs::perms::none);

    struct Case {
        const char* name;
        bool swap; // replaced by another file between the close and the reopen
        int32_t code;
        intptr_t p2;
    } cases[] = {
        {"a.com", false, REQ_OPEN_RW, 1}, {"b.com", true, REQ_OPEN_RW, 1},
        {"c.com", false, REQ_CREATE, 0},  {"d.com", true, REQ_CREATE, 0},
        {"e.com", true, REQ_CREATE, 1},
    };
    // A rename puts another file at the path, which must be refused with 5 and left as it is,
    // whatever the request and P2; rewriting the same file in place keeps it openable.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path f = dir / c.name;
        WriteFile(f, "infected");
        int32_t h = Open(REQ_OPEN, f);
        Close(h);
        if (c.swap) {
            WriteFile(dir / "other", "someone else's");
            fs::rename(dir / "other", f);
        } else {
            WriteFile(f, "changed in place"); // same file, same inode
        }
        h = Open(c.code, f, c.p2);
        if (c.swap) {
            EXPECT_EQ(h, -5);
            EXPECT_EQ(ReadFile(f), "someone else's");
        } else {
            EXPECT_GT(h, 0);
            Close(h);
        }
    }

    // A file deleted since it was closed is simply made anew by request 2.
    WriteFile(dir / "db.chk", "old database");
    // With the scanned file deleted, REQ_CREATE with P2 0 makes an empty new one.
    Close(Open(REQ_OPEN, dir / "db.chk"));
    fs::remove(dir / "db.chk");
    int32_t made = Open(REQ_CREATE, dir / "db.chk", 0);
    EXPECT_GT(made, 0);
    Close(made);
    EXPECT_EQ(ReadFile(dir / "db.chk"), "");

    // The link swapped in for a scanned file is refused too.
    fs::path f = dir / "f.com";
    // A symlink put where the scanned file was is refused by REQ_OPEN_RW, and its target stays
    // unchanged.
    WriteFile(f, "infected");
    Close(Open(REQ_OPEN, f));
    fs::remove(f);
    fs::create_symlink(target, f);
    EXPECT_EQ(Open(REQ_OPEN_RW, f), -5);
    EXPECT_EQ(ReadFile(target), "keep me");
}

} // namespace
} // namespace wd::outside::qrm::test
