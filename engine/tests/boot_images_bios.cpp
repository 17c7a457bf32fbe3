/*
 * Emulates a bare 16-bit PC with Unicorn so tests can boot a sector image and see what it does.
 * The constructor maps 1 MB, fills the interrupt vectors and hooks both interrupts and every
 * executed instruction. Boot loads the sector, seeds the registers and calls Resume, which runs
 * until Stop, a HLT, an emulator error or the step budget ends it. Interrupt answers a few BIOS
 * services: screen output, memory size, disk reads, keyboard and reboot. Each INT 13h read request
 * is logged in reads_, and a keyboard read with no queued key stops the run so a later Resume can
 * retry it.
 */
#include "boot_images_bios.h"

#include <unicorn/unicorn.h>

#include <cstdio>
#include <stdexcept>

namespace wd::engine::test {

namespace {

constexpr uint32_t kMemorySize = 0x100000;
constexpr uint32_t kSectorSize = 512;
// Far more than any boot sector needs; a loop that never ends stops here.
constexpr uint64_t kStepBudget = 2'000'000;
// F000:FF53 is linear 0xFFF53, inside the mapped megabyte, where the single IRET byte is written.
constexpr uint16_t kIretSegment = 0xF000, kIretOffset = 0xFF53;
constexpr uint8_t kHlt = 0xF4;

// BIOS status codes of INT 13h.
constexpr uint8_t kBadCommand = 0x01, kSectorNotFound = 0x04, kDmaBoundary = 0x09, kCrcError = 0x10,
                  kNotReady = 0x80;

void Check(uc_err err, const char* what) {
    if (err != UC_ERR_OK)
        throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

uint32_t Linear(uint16_t segment, uint16_t offset) {
    return (uint32_t{segment} << 4) + offset;
}

} // namespace

// Figures of a 1.44 MB drive: step rate and head unload, head load and DMA, motor
// off delay, 512-byte sectors, 18 sectors a track, gap, data length, format gap and
// filler, head settle, motor start.
const std::array<uint8_t, 11> BiosMachine::kDisketteTable = {0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B,
                                                             0xFF, 0x54, 0xF6, 0x0F, 0x08};

// executed_ keeps one flag per byte of mapped memory, set by OnCode for each address that runs.
BiosMachine::BiosMachine() : executed_(kMemorySize, false) {
    Check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc_), "uc_open");
    Check(uc_mem_map(uc_, 0, kMemorySize, UC_PROT_ALL), "uc_mem_map");

    // Every vector points at an IRET; vector 1Eh at the diskette parameter table.
    std::vector<uint8_t> vectors(256 * 4);
    for (int i = 0; i < 256; ++i) {
        uint16_t offset = i == 0x1E ? kTableOffset : kIretOffset;
        uint16_t segment = i == 0x1E ? kTableSegment : kIretSegment;
        // Each vector takes four bytes, offset then segment, low byte first; vector 13h therefore
        // sits at 0x4C.
        vectors[i * 4] = offset & 0xFF;
        vectors[i * 4 + 1] = offset >> 8;
        vectors[i * 4 + 2] = segment & 0xFF;
        vectors[i * 4 + 3] = segment >> 8;
    }
    Check(uc_mem_write(uc_, 0, vectors.data(), vectors.size()), "vectors");
    uint8_t iret = 0xCF;
    Check(uc_mem_write(uc_, Linear(kIretSegment, kIretOffset), &iret, 1), "iret");
    Check(uc_mem_write(uc_, Linear(kTableSegment, kTableOffset), kDisketteTable.data(),
                       kDisketteTable.size()),
          "diskette table");
    uint8_t memoryKb[2] = {640 & 0xFF, 640 >> 8}; // BIOS data area: memory size
    Check(uc_mem_write(uc_, 0x413, memoryKb, 2), "memory size");

    uc_hook hook;
    // this becomes the hooks' user data; a begin of 1 with an end of 0 makes the hook cover every
    // address.
    Check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&OnInterrupt), this, 1, 0),
          "interrupt hook");
    Check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&OnCode), this, 1, 0),
          "code hook");
}

BiosMachine::~BiosMachine() {
    uc_close(uc_);
}

void BiosMachine::Attach(uint8_t drive, Disk disk) {
    drives_.push_back(drive);
    disks_.push_back(std::move(disk));
}

BootResult BiosMachine::Boot(const uint8_t* sector, uint8_t drive) {
    Check(uc_mem_write(uc_, kBootAddress, sector, kSectorSize), "boot sector");
    // Each register starts at its own pattern, so a result shows which ones the code set; DL
    // carries the boot drive and DH is 0.
    const std::pair<int, uint16_t> start[] = {
        {UC_X86_REG_CS, 0},      {UC_X86_REG_IP, 0x7C00}, {UC_X86_REG_SS, 0},
        {UC_X86_REG_SP, 0x0400}, {UC_X86_REG_DX, drive},  {UC_X86_REG_AX, 0xA5A5},
        {UC_X86_REG_BX, 0x5A5A}, {UC_X86_REG_CX, 0xC3C3}, {UC_X86_REG_SI, 0x3C3C},
        {UC_X86_REG_DI, 0x9696}, {UC_X86_REG_BP, 0x6969}, {UC_X86_REG_DS, 0x1234},
        {UC_X86_REG_ES, 0x4321},
    };
    for (const auto& [reg, value] : start)
        SetReg(reg, value);
    uint32_t flags = 0x0002 | 0x0200 | 0x0400; // interrupts on, direction down
    Check(uc_reg_write(uc_, UC_X86_REG_EFLAGS, &flags), "flags");
    return Resume();
}

BootResult BiosMachine::Resume() {
    // Every call starts a fresh result and step count, so each resumed run gets the full budget.
    stopped_ = false;
    result_ = BootResult{};
    steps_ = 0;
    uint32_t begin = Linear(Reg(UC_X86_REG_CS), Reg(UC_X86_REG_IP));
    uc_err err = uc_emu_start(uc_, begin, 0xFFFFFFFF, 0, kStepBudget);
    // No hook stopped the run, so the end is read from how uc_emu_start returned: an error is a
    // fault, and a spent budget is OutOfSteps.
    if (!stopped_) {
        if (err != UC_ERR_OK)
            Stop(BootEnd::Fault, uc_strerror(err));
        else if (steps_ >= kStepBudget)
            Stop(BootEnd::OutOfSteps);
        else
            Stop(BootEnd::Fault, "the emulator stopped for no known reason");
    }
    result_.registers = ReadRegisters();
    return result_;
}

void BiosMachine::OnCode(uc_struct* uc, uint64_t address, uint32_t, void* self) {
    auto* machine = static_cast<BiosMachine*>(self);
    ++machine->steps_;
    if (address < kMemorySize)
        machine->executed_[address] = true;
    uint8_t opcode = 0;
    uc_mem_read(uc, address, &opcode, 1);
    if (opcode == kHlt) {
        // The emulator ends the run by itself once the HLT has run.
        machine->stopped_ = true;
        machine->result_.end = BootEnd::Halted;
        machine->result_.haltAddress = static_cast<uint32_t>(address);
    }
}

void BiosMachine::OnInterrupt(uc_struct*, uint32_t number, void* self) {
    static_cast<BiosMachine*>(self)->Interrupt(number);
}

void BiosMachine::Interrupt(uint32_t number) {
    uint16_t ax = Reg(UC_X86_REG_AX);
    uint8_t ah = ax >> 8;
    switch (number) {
    case 0x10:
        if (ah == 0x0E) {
            // Teletype output appends AL to screen_; a nonzero BH, the display page, counts the
            // character as hidden.
            screen_ += static_cast<char>(ax & 0xFF);
            if ((Reg(UC_X86_REG_BX) >> 8) != 0)
                ++hiddenCharacters_;
        }
        return;
    case 0x12:
        SetReg(UC_X86_REG_AX, 640);
        return;
    case 0x13:
        DiskService();
        return;
    case 0x16:
        // Functions 00h and 10h take the front key into AX.
        if (ah == 0x00 || ah == 0x10) {
            if (keys_.empty()) {
                // Back on the INT instruction, so that Resume() asks again.
                SetReg(UC_X86_REG_IP, Reg(UC_X86_REG_IP) - 2);
                Stop(BootEnd::WaitingForKey);
                return;
            }
            SetReg(UC_X86_REG_AX, keys_.front());
            keys_.pop_front();
            ++keysTaken_;
        } else if (ah == 0x01) {
            uint32_t flags = 0;
            uc_reg_read(uc_, UC_X86_REG_EFLAGS, &flags);
            flags = keys_.empty() ? (flags | 0x40) : (flags & ~0x40u);
            uc_reg_write(uc_, UC_X86_REG_EFLAGS, &flags);
            if (!keys_.empty())
                SetReg(UC_X86_REG_AX, keys_.front());
        }
        return;
    case 0x19:
        Stop(BootEnd::Rebooted);
        return;
    // Any other interrupt ends the run as a fault naming it, such as "interrupt 21h".
    default: {
        char text[40];
        std::snprintf(text, sizeof text, "interrupt %02Xh", number);
        Stop(BootEnd::Fault, text);
    }
    }
}

void BiosMachine::DiskService() {
    uint16_t ax = Reg(UC_X86_REG_AX), cx = Reg(UC_X86_REG_CX), dx = Reg(UC_X86_REG_DX);
    uint8_t function = ax >> 8, drive = dx & 0xFF;
    const Disk* disk = nullptr;
    // No break: when a drive number is attached twice, the last disk wins.
    for (std::size_t i = 0; i < drives_.size(); ++i) {
        if (drives_[i] == drive)
            disk = &disks_[i];
    }
    // Status goes to AH and the sector count to AL, and carry is set on any nonzero status, as INT
    // 13h returns.
    auto answer = [&](uint8_t status, uint8_t count) {
        SetReg(UC_X86_REG_AX, static_cast<uint16_t>(status << 8 | count));
        SetCarry(status != 0);
    };
    // Function 00h, reset, succeeds only when a disk is attached.
    if (function == 0x00) {
        answer(disk ? 0 : kNotReady, 0);
        return;
    }
    if (function != 0x02) {
        answer(kBadCommand, 0);
        return;
    }

    DiskRead read;
    read.drive = drive;
    read.count = ax & 0xFF;
    read.sector = cx & 0x3F;
    // CH gives the low 8 bits and CL bits 6-7 give bits 8-9: CX 0x0141 is sector 1, cylinder
    // 0x101.
    read.cylinder = (cx >> 8) | ((cx & 0xC0) << 2);
    read.head = dx >> 8;
    read.es = Reg(UC_X86_REG_ES);
    read.bx = Reg(UC_X86_REG_BX);
    uint8_t status = 0;
    if (!disk) {
        status = kNotReady;
    } else {
        const Geometry& g = disk->geometry;
        uint32_t buffer = Linear(read.es, read.bx);
        // Sectors count from 1 and a read may not pass the track's end: with 18 sectors, sector 17
        // with a count of 2 passes and a count of 3 fails.
        if (read.count == 0 || read.sector == 0 || read.sector + read.count - 1 > g.sectors ||
            read.head >= g.heads || read.cylinder >= g.cylinders) {
            status = kSectorNotFound;
        } else if (drive < 0x80 && (buffer & 0xFFFF) + read.count * kSectorSize > 0x10000) {
            status = kDmaBoundary;
        } else {
            // The image is laid out cylinder, head, sector: cylinder 1, head 0, sector 1 on 2
            // heads of 18 sectors is sector 36.
            uint32_t first = (read.cylinder * g.heads + read.head) * g.sectors + read.sector - 1;
            for (uint32_t s = first; s < first + read.count && status == 0; ++s) {
                // A listed bad sector or one past the image's end gives a CRC error and ends the
                // loop at that sector.
                if (disk->badSectors.count(s) || (s + 1) * kSectorSize > disk->bytes.size())
                    status = kCrcError;
            }
            if (status == 0 && buffer + read.count * kSectorSize <= kMemorySize)
                uc_mem_write(uc_, buffer, disk->bytes.data() + first * kSectorSize,
                             read.count * kSectorSize);
        }
    }
    // Failed requests are logged too, and their answer reports 0 sectors read.
    read.ok = status == 0;
    reads_.push_back(read);
    answer(status, read.ok ? read.count : 0);
}

void BiosMachine::Stop(BootEnd end, std::string fault) {
    // Only the first Stop of a run counts; later calls keep its end and fault text.
    if (stopped_)
        return;
    stopped_ = true;
    result_.end = end;
    result_.fault = std::move(fault);
    uc_emu_stop(uc_);
}

uint16_t BiosMachine::Reg(int reg) const {
    uint16_t value = 0;
    uc_reg_read(uc_, reg, &value);
    return value;
}

void BiosMachine::SetReg(int reg, uint16_t value) {
    uc_reg_write(uc_, reg, &value);
}

void BiosMachine::SetCarry(bool on) {
    uint32_t flags = 0;
    uc_reg_read(uc_, UC_X86_REG_EFLAGS, &flags);
    // Carry is bit 0 of EFLAGS.
    flags = on ? (flags | 1u) : (flags & ~1u);
    uc_reg_write(uc_, UC_X86_REG_EFLAGS, &flags);
}

Registers BiosMachine::ReadRegisters() const {
    Registers r;
    r.ax = Reg(UC_X86_REG_AX);
    r.bx = Reg(UC_X86_REG_BX);
    r.cx = Reg(UC_X86_REG_CX);
    r.dx = Reg(UC_X86_REG_DX);
    r.si = Reg(UC_X86_REG_SI);
    r.di = Reg(UC_X86_REG_DI);
    r.bp = Reg(UC_X86_REG_BP);
    r.sp = Reg(UC_X86_REG_SP);
    r.cs = Reg(UC_X86_REG_CS);
    r.ds = Reg(UC_X86_REG_DS);
    r.es = Reg(UC_X86_REG_ES);
    r.ss = Reg(UC_X86_REG_SS);
    r.ip = Reg(UC_X86_REG_IP);
    return r;
}

std::vector<uint8_t> BiosMachine::Memory(uint32_t linear, std::size_t size) const {
    std::vector<uint8_t> bytes(size);
    // Check throws when the range is not mapped, so a read past 1 MB throws.
    Check(uc_mem_read(uc_, linear, bytes.data(), size), "memory read");
    return bytes;
}

uint16_t BiosMachine::Word(uint32_t linear) const {
    std::vector<uint8_t> bytes = Memory(linear, 2);
    // Words are little-endian: bytes 0x34, 0x12 give 0x1234.
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

} // namespace wd::engine::test
