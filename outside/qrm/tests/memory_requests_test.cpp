// Memory requests 140 and 141, answered from the memory image named by WD_MEMORY_IMAGE.
#include <cstdlib>
#include <cstring>

#include "request_support.h"
#include "wd/platform/registry.h"
#include "wd/tools/dos_memory_image.h"

namespace wd::outside::qrm::test {
namespace {

using namespace wd::engine;
using wd::tools::DosMemoryImage;

// The DPMI real-mode call structure, as the memory scan keeps it.
struct RealModeRegisters {
    // The 50 bytes follow the DPMI layout: EBX at offset 16, EAX at 28, the flags at 32 and ES at
    // 34.
    uint8_t bytes[50] = {};
    void SetEax(uint32_t v) { std::memcpy(bytes + 28, &v, 4); }
    uint32_t Ebx() const {
        uint32_t v;
        std::memcpy(&v, bytes + 16, 4);
        return v;
    }
    void SetEbx(uint32_t v) { std::memcpy(bytes + 16, &v, 4); }
    // Reads a little-endian word, so the bytes C9 00 give 0x00C9.
    uint16_t Word(size_t at) const { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }
};

class MemoryRequests : public EngineTest {
protected:
    // Writes the image into the test's scratch folder; the final 1 in setenv replaces any earlier
    // value.
    void UseImage(const DosMemoryImage& image) {
        image.Write(dir / "mem.img");
        setenv("WD_MEMORY_IMAGE", (dir / "mem.img").c_str(), 1);
    }
    // The interrupt number goes in P1 and the register block's address in P2; the answered
    // registers are written back into regs.
    Request Interrupt(RealModeRegisters& regs, intptr_t number = 0x21) {
        Request r(REQ_REAL_INTERRUPT, number, Ptr(regs.bytes));
        r.Send();
        return r;
    }
};

TEST_F(MemoryRequests, WithoutAnImageBothFail) {
    uint8_t buffer[16];
    RealModeRegisters regs;
    regs.SetEax(0x5200);
    // The null case leaves the setting unset, as SetUp cleared it; an empty value and a missing
    // file must fail in the same way.
    for (const char* setting : {static_cast<const char*>(nullptr), "", "/no/such/image"}) {
        SCOPED_TRACE(setting ? setting : "unset");
        if (setting)
            setenv("WD_MEMORY_IMAGE", setting, 1);
        Request read(REQ_READ_MEMORY, Ptr(buffer), 0x413, 2);
        EXPECT_EQ(read.Send(), 0);
        EXPECT_NE(read.Error, 0);
        EXPECT_NE(Interrupt(regs).Error, 0);
    }
}

TEST_F(MemoryRequests, ListOfListsComesFromTheImage) {
    DosMemoryImage image;
    image.SetListOfLists(0x00C9, 0x0026, 0x0253);
    UseImage(image);
    RealModeRegisters regs;
    regs.SetEax(0x5200);
    // The high half is filled so the test can show that only BX changes: 0xABCD0000 becomes
    // 0xABCD0026.
    regs.SetEbx(0xABCD0000);
    // Offset 32 holds the flags, and bit 0 is the carry that a served call must clear.
    regs.bytes[32] = 0x01; // carry set before the call
    Request r = Interrupt(regs);
    EXPECT_EQ(r.Error, 0);
    EXPECT_EQ(regs.Word(34), 0x00C9); // ES
    EXPECT_EQ(regs.Ebx(), 0xABCD0026u);
    EXPECT_EQ(regs.bytes[32] & 1, 0);
    // The memory scan's next step: the word at ES:BX-2.
    uint16_t first = 0;
    // The linear address is segment*16 + offset: 0xC9*16 + 0x26 - 2 = 0xCB4, and the word there is
    // the third value given to SetListOfLists.
    Request word(REQ_READ_MEMORY, Ptr(&first), 0x00C9 * 16 + 0x26 - 2, 2);
    EXPECT_EQ(word.Send(), 1);
    EXPECT_EQ(first, 0x0253);
}

TEST_F(MemoryRequests, OnlyFunction52hOfInterrupt21hIsServed) {
    DosMemoryImage image;
    image.SetListOfLists(0x0070, 0x0026, 0x0100);
    UseImage(image);
    // AH picks the function, so 0x5201 is still served; another function, or any interrupt other
    // than 21h, fails with 1.
    struct Case {
        intptr_t interrupt;
        uint32_t eax;
        int32_t error;
    } cases[] = {{0x21, 0x5200, 0},
                 {0x21, 0x5201, 0},
                 {0x21, 0x3000, 1},
                 {0x12, 0x5200, 1},
                 {0x13, 0x0201, 1}};
    for (const auto& c : cases) {
        RealModeRegisters regs;
        regs.SetEax(c.eax);
        EXPECT_EQ(Interrupt(regs, c.interrupt).Error, c.error) << c.interrupt << " " << c.eax;
    }
    // A null register block fails with 998, which differs from the 1 of an unserved call.
    Request noBlock(REQ_REAL_INTERRUPT, 0x21, 0);
    noBlock.Send();
    EXPECT_EQ(noBlock.Error, 998);

    // An image without the list of lists cannot answer it.
    UseImage(DosMemoryImage());
    RealModeRegisters regs;
    regs.SetEax(0x5200);
    EXPECT_EQ(Interrupt(regs).Error, 50);
}

TEST_F(MemoryRequests, ReadsComeFromTheImage) {
    DosMemoryImage image(0xA0000); // 640 KiB
    // 639 is 0x027F, stored in the word at 0x413 with the low byte first, as 7F 02.
    image.SetConventionalKb(639);
    // Poke takes a segment and offset: 9FC0:0 is 0x9FC00, and 9FFF:14 is 0x9FFFE, the last two
    // bytes of the image.
    image.Poke(0x9FC0, 0, {'V', 'I', 'R'});
    image.Poke(0x9FFF, 14, {0x11, 0x22});
    UseImage(image);
    // Bytes past the image but below 1 MiB read as FF. A read crossing 0x100000, or a negative
    // address, fails with 487; a negative count fails with 87, and a count of 0 succeeds.
    struct Case {
        intptr_t address, count;
        int32_t error;
        std::string bytes;
    } cases[] = {
        {0x413, 2, 0, std::string("\x7F\x02", 2)},
        {0x9FC00, 3, 0, "VIR"},
        {0x9FFFE, 4, 0, std::string("\x11\x22\xFF\xFF", 4)}, // above the image: empty bus
        {0xFFFFF, 1, 0, "\xFF"},
        {0xFFFFF, 2, 487, ""}, // past 1 MiB
        {-1, 1, 487, ""},
        {0x400, -1, 87, ""},
        {0x400, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        std::string buffer(8, '\0');
        Request r(REQ_READ_MEMORY, Ptr(buffer.data()), c.address, c.count);
        r.Send();
        EXPECT_EQ(r.Error, c.error);
        if (c.error == 0) {
            EXPECT_EQ(buffer.substr(0, c.bytes.size()), c.bytes);
        }
    }
    Request noBuffer(REQ_READ_MEMORY, 0, 0x400, 2);
    noBuffer.Send();
    EXPECT_EQ(noBuffer.Error, 998);
}

TEST_F(MemoryRequests, ADamagedImageIsRefusedAndAChangedOneReread) {
    // 100 bytes is below the 1280-byte minimum that the parser requires, so the image is refused
    // with 13.
    wd::test::WriteFile(dir / "mem.img", std::string(100, 'x'));
    setenv("WD_MEMORY_IMAGE", (dir / "mem.img").c_str(), 1);
    uint8_t b = 0;
    Request bad(REQ_READ_MEMORY, Ptr(&b), 0, 1);
    bad.Send();
    EXPECT_EQ(bad.Error, 13);

    DosMemoryImage image(0x1000);
    image.Poke(0, 5, {0x42});
    // The same path is rewritten, and the next request reads the new file instead of repeating the
    // failure.
    UseImage(image);
    Request good(REQ_READ_MEMORY, Ptr(&b), 5, 1);
    good.Send();
    EXPECT_EQ(good.Error, 0);
    EXPECT_EQ(b, 0x42);
}

} // namespace
} // namespace wd::outside::qrm::test
