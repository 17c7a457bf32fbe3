#pragma once
// A PC with just enough BIOS to run a boot sector: 1 MB of memory in a 16-bit x86
// emulator, INT 13h reads by cylinder, head and sector from attached disk images,
// INT 10h teletype output captured, INT 16h keys from a queue, INT 12h memory size,
// INT 19h caught, and the diskette parameter table behind vector 1Eh.
#include <array>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

struct uc_struct;

namespace wd::engine::test {

struct Geometry {
    unsigned cylinders = 0;
    unsigned heads = 0;
    unsigned sectors = 0; // per track
};

struct Disk {
    std::vector<uint8_t> bytes;
    Geometry geometry;
    std::set<uint32_t> badSectors; // by sector number from 0; reads of them fail
};

// One INT 13h read as the boot code asked for it.
struct DiskRead {
    uint8_t drive = 0;
    unsigned cylinder = 0, head = 0, sector = 0, count = 0;
    uint16_t es = 0, bx = 0;
    bool ok = false;
};

struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, sp = 0;
    uint16_t cs = 0, ds = 0, es = 0, ss = 0, ip = 0;
};

enum class BootEnd {
    Halted,        // a HLT ran; haltAddress says where
    Rebooted,      // INT 19h
    WaitingForKey, // INT 16h found the key queue empty; Resume() retries it
    Fault,         // an interrupt we do not serve, or an emulator error
    OutOfSteps,    // the instruction budget ran out
};

struct BootResult {
    BootEnd end = BootEnd::Fault;
    std::string fault;
    uint32_t haltAddress = 0; // linear
    Registers registers;      // at the end
};

class BiosMachine {
public:
    // Where the BIOS keeps its diskette parameter table (vector 1Eh).
    static constexpr uint16_t kTableSegment = 0xF000;
    static constexpr uint16_t kTableOffset = 0xEFC7;
    static const std::array<uint8_t, 11> kDisketteTable;
    static constexpr uint32_t kBootAddress = 0x7C00;

    BiosMachine();
    ~BiosMachine();
    BiosMachine(const BiosMachine&) = delete;
    BiosMachine& operator=(const BiosMachine&) = delete;

    void Attach(uint8_t drive, Disk disk);
    void QueueKey(uint16_t key) { keys_.push_back(key); }

    // Puts a 512-byte sector at 0000:7C00 and starts it as the BIOS does: DL the
    // drive, SS:SP 0000:0400; the other registers hold junk and the direction flag is
    // set, so code that relies on them shows.
    BootResult Boot(const uint8_t* sector, uint8_t drive);
    // Goes on from where the last run stopped.
    BootResult Resume();

    std::vector<uint8_t> Memory(uint32_t linear, std::size_t size) const;
    uint16_t Word(uint32_t linear) const;
    bool Executed(uint32_t linear) const { return executed_.at(linear); }

    // What the boot code has done so far.
    const std::string& Screen() const { return screen_; }
    const std::vector<DiskRead>& Reads() const { return reads_; }
    int KeysTaken() const { return keysTaken_; }
    // Teletype output sent to a video page other than 0 (which nobody would see).
    int HiddenCharacters() const { return hiddenCharacters_; }

private:
    static void OnInterrupt(uc_struct* uc, uint32_t number, void* self);
    static void OnCode(uc_struct* uc, uint64_t address, uint32_t size, void* self);
    void Interrupt(uint32_t number);
    void DiskService();
    void Stop(BootEnd end, std::string fault = {});
    uint16_t Reg(int reg) const;
    void SetReg(int reg, uint16_t value);
    void SetCarry(bool on);
    Registers ReadRegisters() const;

    uc_struct* uc_ = nullptr;
    std::vector<Disk> disks_;
    std::vector<uint8_t> drives_;
    std::deque<uint16_t> keys_;
    std::string screen_;
    std::vector<DiskRead> reads_;
    std::vector<bool> executed_;
    int keysTaken_ = 0;
    int hiddenCharacters_ = 0;
    uint64_t steps_ = 0;
    bool stopped_ = false;
    BootResult result_;
};

} // namespace wd::engine::test
