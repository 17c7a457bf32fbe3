#include "module_sandbox.h"

#include "emulator16.h"
#include "engine_requests.h"
#include "engine_service.h"
#include "wd/tables/table_format.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace wd::engine {
namespace {

using tables::Load32;
using tables::Store32;

constexpr uint32_t kPage = kModulePageSize;
// Both entries are INT kTrapVector; RET. The interrupt hook does the work and the RET
// goes back to the module, so its registers stay as the contract says. The return trap is
// INT kTrapVector alone: the hook ends the call there.
constexpr uint8_t kTrapVector = 0x80;
constexpr uint8_t kInt = 0xCD;
constexpr uint8_t kRet = 0xC3;
constexpr uint8_t kHlt = 0xF4;
constexpr uint32_t kInitialFlags = 0x00000002;
constexpr uint32_t kCarryFlag = 0x00000001;
constexpr uint32_t kNoAccess = UC_PROT_NONE;
constexpr uint32_t kDataPerms = UC_PROT_READ | UC_PROT_WRITE;
constexpr uint32_t kCodePerms = UC_PROT_ALL;
// Where each run is told to stop. The library drops what it translated at that address
// after every run, and translates it again on the next, never reusing the room; so it is
// an address in the trap page that no call runs, and a call ends at the return trap's
// interrupt instead.
constexpr uint32_t kNeverRun = guest::kTrapPage + kPage / 2;

enum class RegionKind : uint8_t { Stack, Block, Allocation };

struct Region {
    uint8_t* host = nullptr;
    uint32_t length = 0; // whole pages
    uint32_t perms = 0;
    RegionKind kind = RegionKind::Block;
    ModuleKind owner = ModuleKind::ScanModule; // of an allocation
    bool hidden = false;                       // an allocation of the other kind of module
    bool screened = false;                     // code: searched for untranslatable bytes
    bool untranslatable = false;
};

enum Role : size_t { kCode, kWork, kRecord, kMemory, kRoleCount };

uint64_t WholePages(uint64_t size) {
    return std::max<uint64_t>(1, (size + kPage - 1) / kPage) * kPage;
}

bool OnPage(const void* p) {
    return reinterpret_cast<uintptr_t>(p) % kPage == 0;
}

// Where the instructions of the code block that ran since their bytes last changed start:
// what the library translated, and must translate again once their bytes change.
class RunMarks {
public:
    RunMarks() = default;
    RunMarks(uint32_t base, uint64_t length) : base_(base), bits_((length + 63) / 64) {}

    void Mark(uint64_t address) {
        uint64_t at = address - base_;
        if (at < bits_.size() * 64)
            bits_[at / 64] |= uint64_t{1} << (at % 64);
    }

    // Forgets the instructions that overlap size bytes at address; how many there were.
    uint32_t Forget(uint64_t address, uint64_t size) {
        constexpr uint64_t kLongest = 15; // bytes of the longest instruction
        const uint64_t limit = bits_.size() * 64;
        if (address + size <= base_ || address >= base_ + limit)
            return 0;
        uint64_t at = address > base_ + kLongest - 1 ? address - base_ - (kLongest - 1) : 0;
        const uint64_t end = std::min(address + size - base_, limit);
        uint32_t count = 0;
        for (uint64_t word = at / 64; word * 64 < end; ++word) {
            uint64_t mask = ~uint64_t{0};
            if (word == at / 64)
                mask &= ~uint64_t{0} << (at % 64);
            if ((word + 1) * 64 > end)
                mask &= ~uint64_t{0} >> (64 - end % 64);
            count += static_cast<uint32_t>(std::popcount(bits_[word] & mask));
            bits_[word] &= ~mask;
        }
        return count;
    }

private:
    uint64_t base_ = 0;
    std::vector<uint64_t> bits_;
};

// Whatever a module could change of the machine besides registers and memory; a call that
// changes it leaves a machine the next call must not inherit.
struct Fingerprint {
    std::array<uint64_t, 9> registers{};
    uint64_t gdtBase = 0, idtBase = 0;
    uint32_t gdtLimit = 0, idtLimit = 0;
    bool operator==(const Fingerprint&) const = default;
};

class Sandbox {
public:
    ~Sandbox() {
        Close();
        std::free(trap_);
        std::free(stack_);
    }

    std::optional<GuestBlocks> Map(const ModuleBlocks& blocks, ModuleKind kind) {
        fault_ = ModuleFault::None;
        if (!Open()) {
            fault_ = ModuleFault::Sandbox;
            return std::nullopt;
        }
        ShowAllocationsOf(kind);
        const std::span<uint8_t> spans[kRoleCount] = {blocks.code, blocks.work, blocks.record,
                                                      blocks.memory};
        const uint32_t perms[kRoleCount] = {kCodePerms, kDataPerms, kDataPerms, kDataPerms};
        for (size_t role = 0; role < kRoleCount; ++role) {
            if (!Bind(role, spans[role], perms[role])) {
                fault_ = ModuleFault::Unmappable;
                return std::nullopt;
            }
        }
        if (roles_[kCode] != 0) {
            Region& code = regions_.at(roles_[kCode]);
            if (!code.screened) {
                code.untranslatable = FindUntranslatable({code.host, code.length}).has_value();
                code.screened = true;
            }
            if (code.untranslatable) {
                fault_ = ModuleFault::Untranslatable;
                return std::nullopt;
            }
        }
        return GuestBlocks{roles_[kCode], roles_[kWork], roles_[kRecord], roles_[kMemory]};
    }

    void UnmapMemoryRole() { Bind(kMemory, {}, 0); }

    ModuleRun Run(uint32_t entry, const ModuleRegisters& in, const ModuleCallContext& context) {
        fault_ = ModuleFault::None;
        if (!uc_) {
            fault_ = ModuleFault::Sandbox;
            return {};
        }
        call_ = &context;
        emulatorSteps_ = kModuleEmulatorStepBudget;
        executed_ = 0;
        returned_ = false;
        Store32(stack_ + kModuleStackSize - 4, guest::kReturnTrap);
        uint32_t values[] = {in.eax,
                             in.ebx,
                             in.ecx,
                             in.edx,
                             in.esi,
                             in.edi,
                             guest::kServiceEntry,
                             guest::kStackTop - 4,
                             kInitialFlags};
        int ids[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX,
                     UC_X86_REG_EDX, UC_X86_REG_ESI, UC_X86_REG_EDI,
                     UC_X86_REG_EBP, UC_X86_REG_ESP, UC_X86_REG_EFLAGS};
        void* pointers[std::size(values)];
        for (size_t i = 0; i < std::size(values); ++i)
            pointers[i] = &values[i];
        uc_err err = uc_reg_write_batch(uc_, ids, pointers, static_cast<int>(std::size(ids)));
        if (err == UC_ERR_OK)
            err = uc_emu_start(uc_, entry, kNeverRun, 0, 0);
        call_ = nullptr;
        uint32_t eax = 0;
        uc_reg_read(uc_, UC_X86_REG_EAX, &eax);
        bool ok = err == UC_ERR_OK && fault_ == ModuleFault::None && returned_;
        if (!ok && fault_ == ModuleFault::None)
            fault_ = Classify(err);
        // A failed call, or one that changed the machine, leaves it to no other call; nor
        // does one after which too much was translated again.
        if (!ok || Read() != initial_ || retranslated_ >= kModuleRetranslationLimit)
            Close();
        return {ok, eax};
    }

    ModuleFault Fault() const { return fault_; }

    uint8_t* At(uint32_t address, uint32_t size, ModuleKind kind) {
        auto it = regions_.upper_bound(address);
        if (it == regions_.begin())
            return nullptr;
        --it;
        const Region& r = it->second;
        uint64_t offset = address - it->first;
        if (offset + size > r.length || offset >= r.length)
            return nullptr;
        if (r.kind == RegionKind::Allocation && r.owner != kind)
            return nullptr;
        return r.host + offset;
    }

    // The host wrote into module memory: code written there must be translatable, and
    // what was translated from the old bytes goes.
    void Written(uint32_t address, uint32_t size) {
        auto it = regions_.upper_bound(address);
        if (!uc_ || size == 0 || it == regions_.begin())
            return;
        --it;
        Region& r = it->second;
        if (!(r.perms & UC_PROT_EXEC))
            return;
        RemoveTranslations(address, size);
        if (Untranslatable(r, address - it->first, size, {})) {
            r.untranslatable = true;
            Stop(ModuleFault::Untranslatable);
        }
    }

    std::optional<uint32_t> Allocate(uint32_t size, ModuleKind kind) {
        uint64_t length = WholePages(size);
        size_t& held = held_[static_cast<size_t>(kind)];
        if (!uc_ || held + length > kModuleMemoryLimit)
            return std::nullopt;
        auto* host = static_cast<uint8_t*>(EngineAlloc(size));
        if (!host)
            return std::nullopt;
        std::optional<uint32_t> base = OnPage(host) ? Gap(length) : std::nullopt;
        Region r{host, static_cast<uint32_t>(length), kDataPerms, RegionKind::Allocation, kind};
        if (!base || !MapRegion(*base, r)) {
            EngineFree(host);
            return std::nullopt;
        }
        regions_[*base] = r;
        held += length;
        return base;
    }

    bool Free(uint32_t address, ModuleKind kind) {
        auto it = regions_.find(address);
        if (it == regions_.end() || it->second.kind != RegionKind::Allocation ||
            it->second.owner != kind || !EngineFree(it->second.host))
            return false;
        held_[static_cast<size_t>(kind)] -= it->second.length;
        Unmap(it);
        return true;
    }

    void Release(ModuleKind kind) {
        for (auto it = regions_.begin(); it != regions_.end();) {
            auto next = std::next(it);
            if (it->second.kind == RegionKind::Allocation && it->second.owner == kind) {
                EngineFree(it->second.host);
                Unmap(it);
            }
            it = next;
        }
        held_[static_cast<size_t>(kind)] = 0;
    }

    void CodeChanged(const uint8_t* host, size_t size) {
        if (!uc_)
            return;
        for (auto& [base, r] : regions_) {
            if ((r.perms & UC_PROT_EXEC) && host < r.host + r.length && r.host < host + size) {
                RemoveTranslations(base, r.length);
                r.screened = false;
            }
        }
    }

    void Reset() {
        Close();
        std::erase_if(regions_,
                      [](const auto& r) { return r.second.kind == RegionKind::Allocation; });
        held_[0] = held_[1] = 0;
    }

private:
    bool Open() {
        if (uc_)
            return true;
        if (!trap_) {
            trap_ = static_cast<uint8_t*>(std::aligned_alloc(kPage, kPage));
            stack_ = static_cast<uint8_t*>(std::aligned_alloc(kPage, kModuleStackSize));
            if (!trap_ || !stack_)
                return false;
            std::memset(trap_, kHlt, kPage);
            for (uint32_t entry : {guest::kServiceEntry, guest::kEmulatorEntry}) {
                uint8_t* stub = trap_ + (entry - guest::kTrapPage);
                stub[0] = kInt;
                stub[1] = kTrapVector;
                stub[2] = kRet;
            }
            trap_[guest::kReturnTrap - guest::kTrapPage] = kInt;
            trap_[guest::kReturnTrap - guest::kTrapPage + 1] = kTrapVector;
            std::memset(stack_, 0, kModuleStackSize);
            regions_[guest::kStackBase] = {stack_, kModuleStackSize, kDataPerms, RegionKind::Stack};
        }
        if (uc_open(UC_ARCH_X86, UC_MODE_32, &uc_) != UC_ERR_OK) {
            uc_ = nullptr;
            return false;
        }
        bool ok =
            uc_mem_map_ptr(uc_, guest::kTrapPage, kPage, UC_PROT_READ | UC_PROT_EXEC, trap_) ==
                UC_ERR_OK &&
            uc_hook_add(uc_, &interruptHook_, UC_HOOK_INTR,
                        reinterpret_cast<void*>(&Sandbox::OnInterrupt), this, 1, 0) == UC_ERR_OK &&
            uc_hook_add(uc_, &instructionHook_, UC_HOOK_CODE,
                        reinterpret_cast<void*>(&Sandbox::OnInstruction), this, 1, 0) == UC_ERR_OK;
        // The stack and the allocations outlive a machine; the blocks are bound anew.
        for (const auto& [base, r] : regions_)
            ok = ok && MapRegion(base, r);
        if (!ok) {
            Close();
            return false;
        }
        initial_ = Read();
        retranslated_ = 0;
        return true;
    }

    void Close() {
        if (uc_) {
            // The library frees the map of where a page's code lies when the page's last
            // translation goes, and loses it when the machine is closed with the page.
            for (const auto& [base, r] : regions_)
                if (r.perms & UC_PROT_EXEC)
                    uc_ctl_remove_cache(uc_, base, static_cast<uint64_t>(base) + r.length);
            uc_close(uc_);
        }
        uc_ = nullptr;
        codeWriteHook_ = 0;
        ran_ = {};
        for (auto it = regions_.begin(); it != regions_.end();)
            it = it->second.kind == RegionKind::Block ? regions_.erase(it) : std::next(it);
        roles_.fill(0);
    }

    bool MapRegion(uint32_t base, const Region& r) {
        if (uc_mem_map_ptr(uc_, base, r.length, r.hidden ? kNoAccess : r.perms, r.host) !=
            UC_ERR_OK)
            return false;
        if (r.perms & UC_PROT_EXEC) {
            // What an earlier block at these addresses left translated is not this
            // block's code; and what the module writes into its code is looked at first.
            RemoveTranslations(base, r.length);
            if (uc_hook_add(uc_, &codeWriteHook_, UC_HOOK_MEM_WRITE,
                            reinterpret_cast<void*>(&Sandbox::OnCodeWrite), this, base,
                            static_cast<uint64_t>(base) + r.length - 1) != UC_ERR_OK)
                return false;
        }
        return true;
    }

    void Unmap(std::map<uint32_t, Region>::iterator it) {
        if (uc_) {
            if (it->second.perms & UC_PROT_EXEC) {
                RemoveTranslations(it->first, it->second.length);
                uc_hook_del(uc_, codeWriteHook_);
                codeWriteHook_ = 0;
                ran_ = {};
            }
            uc_mem_unmap(uc_, it->first, it->second.length);
        }
        regions_.erase(it);
    }

    // Whether the region, with size bytes at offset changed (to the little-endian value,
    // when given), holds an untranslatable sequence that involves them.
    static bool Untranslatable(const Region& r, uint64_t offset, uint64_t size,
                               std::optional<uint64_t> value) {
        constexpr uint64_t kReach = 16; // the longest instruction, and a byte
        uint64_t from = offset > kReach ? offset - kReach : 0;
        uint64_t to = std::min<uint64_t>(r.length, offset + size + kReach);
        std::array<uint8_t, 64> window{};
        if (to - from > window.size())
            return FindUntranslatable({r.host + from, to - from}).has_value();
        std::memcpy(window.data(), r.host + from, to - from);
        for (uint64_t i = 0; value && i < size && offset + i < r.length; ++i)
            window[offset - from + i] = static_cast<uint8_t>(*value >> (8 * i));
        return FindUntranslatable({window.data(), to - from}).has_value();
    }

    // A module writes into its own code: the new bytes must be translatable too.
    static void OnCodeWrite(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t value,
                            void* user) {
        auto* self = static_cast<Sandbox*>(user);
        // The library drops what it translated from these bytes by itself.
        self->Charge(self->ran_.Forget(address, static_cast<uint64_t>(std::max(size, 0))));
        auto it = self->regions_.upper_bound(static_cast<uint32_t>(address));
        if (it == self->regions_.begin())
            return;
        --it;
        Region& r = it->second;
        bool known = size > 0 && size <= 8;
        if (!known || Untranslatable(r, address - it->first, static_cast<uint64_t>(size),
                                     static_cast<uint64_t>(value))) {
            r.untranslatable = true;
            self->Stop(ModuleFault::Untranslatable);
        }
    }

    // The lowest guest address with room for length bytes and a free page on each side.
    std::optional<uint32_t> Gap(uint64_t length) const {
        uint64_t candidate = guest::kFirstBlock;
        for (const auto& [base, r] : regions_) {
            if (base + static_cast<uint64_t>(r.length) + kPage <= candidate)
                continue;
            if (candidate + length + kPage <= base)
                break;
            candidate =
                std::max<uint64_t>(candidate, base + static_cast<uint64_t>(r.length) + kPage);
        }
        if (candidate + length > guest::kBlockLimit)
            return std::nullopt;
        return static_cast<uint32_t>(candidate);
    }

    bool Bind(size_t role, std::span<uint8_t> block, uint32_t perms) {
        uint32_t& base = roles_[role];
        uint64_t length = WholePages(block.size());
        if (auto it = regions_.find(base); base != 0 && it != regions_.end()) {
            if (!block.empty() && it->second.host == block.data() && it->second.length == length)
                return true;
            Unmap(it);
        }
        base = 0;
        if (block.empty())
            return true;
        if (!OnPage(block.data()))
            return false;
        std::optional<uint32_t> at = Gap(length);
        Region r{block.data(), static_cast<uint32_t>(length), perms, RegionKind::Block};
        if (!at || !MapRegion(*at, r))
            return false;
        regions_[*at] = r;
        base = *at;
        if (perms & UC_PROT_EXEC)
            ran_ = RunMarks(*at, length);
        return true;
    }

    // A repair routine does not see the scan module's blocks, nor the other way round.
    void ShowAllocationsOf(ModuleKind kind) {
        for (auto& [base, r] : regions_) {
            bool hide = r.kind == RegionKind::Allocation && r.owner != kind;
            if (hide != r.hidden &&
                uc_mem_protect(uc_, base, r.length, hide ? kNoAccess : r.perms) == UC_ERR_OK)
                r.hidden = hide;
        }
    }

    Fingerprint Read() const {
        Fingerprint f;
        int ids[] = {UC_X86_REG_CR0, UC_X86_REG_CR3, UC_X86_REG_CR4, UC_X86_REG_CS, UC_X86_REG_SS,
                     UC_X86_REG_DS,  UC_X86_REG_ES,  UC_X86_REG_FS,  UC_X86_REG_GS};
        void* pointers[std::size(ids)];
        for (size_t i = 0; i < std::size(ids); ++i)
            pointers[i] = &f.registers[i];
        uc_reg_read_batch(uc_, ids, pointers, static_cast<int>(std::size(ids)));
        uc_x86_mmr table{};
        uc_reg_read(uc_, UC_X86_REG_GDTR, &table);
        f.gdtBase = table.base;
        f.gdtLimit = table.limit;
        table = {};
        uc_reg_read(uc_, UC_X86_REG_IDTR, &table);
        f.idtBase = table.base;
        f.idtLimit = table.limit;
        return f;
    }

    static ModuleFault Classify(uc_err err) {
        switch (err) {
        case UC_ERR_OK: // stopped short of the return trap and not by a hook: it halted
            return ModuleFault::Exception;
        case UC_ERR_READ_UNMAPPED:
        case UC_ERR_WRITE_UNMAPPED:
        case UC_ERR_FETCH_UNMAPPED:
        case UC_ERR_READ_PROT:
        case UC_ERR_WRITE_PROT:
        case UC_ERR_FETCH_PROT:
        case UC_ERR_READ_UNALIGNED:
        case UC_ERR_WRITE_UNALIGNED:
        case UC_ERR_FETCH_UNALIGNED:
            return ModuleFault::Memory;
        case UC_ERR_INSN_INVALID:
        case UC_ERR_EXCEPTION:
            return ModuleFault::Exception;
        default:
            return ModuleFault::Sandbox;
        }
    }

    void Stop(ModuleFault fault) {
        fault_ = fault;
        uc_emu_stop(uc_);
    }

    static void OnInterrupt(uc_engine* uc, uint32_t vector, void* user) {
        auto* self = static_cast<Sandbox*>(user);
        uint32_t eip = 0;
        uc_reg_read(uc, UC_X86_REG_EIP, &eip);
        if (!self->call_)
            self->Stop(ModuleFault::Sandbox);
        else if (vector == kTrapVector && eip == guest::kReturnTrap + 2)
            self->Return();
        else if (vector == kTrapVector && eip == guest::kServiceEntry + 2)
            self->Service();
        else if (vector == kTrapVector && eip == guest::kEmulatorEntry + 2)
            self->Emulate();
        else
            self->Stop(ModuleFault::Exception);
    }

    void Return() {
        returned_ = true;
        uc_emu_stop(uc_);
    }

    // Before every instruction: the call's budget, and which code it ran. The return trap
    // is the host's, not the module's.
    static void OnInstruction(uc_engine*, uint64_t address, uint32_t, void* user) {
        auto* self = static_cast<Sandbox*>(user);
        if (address == guest::kReturnTrap)
            return;
        if (self->executed_ >= kModuleInstructionBudget)
            return self->Stop(ModuleFault::Budget);
        ++self->executed_;
        self->ran_.Mark(address);
    }

    void RemoveTranslations(uint32_t address, uint64_t size) {
        uc_ctl_remove_cache(uc_, address, address + size);
        Charge(ran_.Forget(address, size));
    }

    // Instructions that ran and whose translations were dropped, to be translated again
    // when they run: the call in progress pays for them, and the machine counts them.
    void Charge(uint32_t instructions) {
        retranslated_ += instructions;
        if (call_)
            executed_ += instructions * kModuleRetranslationCost;
    }

    void Service() {
        uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, flags = 0;
        uc_reg_read(uc_, UC_X86_REG_EAX, &eax);
        uc_reg_read(uc_, UC_X86_REG_EBX, &ebx);
        uc_reg_read(uc_, UC_X86_REG_ECX, &ecx);
        uc_reg_read(uc_, UC_X86_REG_EDX, &edx);
        uc_reg_read(uc_, UC_X86_REG_EFLAGS, &flags);
        ServiceResult result = EngineService(edx, ecx, ebx, eax, *call_);
        // A failure reaches the module as 0 with the carry set, so that a failed read is
        // never taken for one that brought 0 bytes.
        eax = result.failed ? 0 : result.value;
        flags = result.failed ? flags | kCarryFlag : flags & ~kCarryFlag;
        uc_reg_write(uc_, UC_X86_REG_EAX, &eax);
        uc_reg_write(uc_, UC_X86_REG_EFLAGS, &flags);
    }

    // EmulateInstructions(record): one pointer on the stack above the return address.
    void Emulate() {
        ModuleKind kind = call_->kind;
        uint32_t esp = 0;
        uc_reg_read(uc_, UC_X86_REG_ESP, &esp);
        const uint8_t* argument = At(esp + 4, 4, kind);
        const uint8_t* raw =
            argument ? At(Load32(argument), sizeof(EmulatorRecord), kind) : nullptr;
        if (!raw)
            return Stop(ModuleFault::Memory);
        EmulatorRecord record;
        std::memcpy(&record, raw, sizeof record);
        uint32_t codeSize = record.CodeSize();
        uint32_t dataSize = record.DataSize();
        const uint8_t* code = codeSize ? At(record.CodeBegin, codeSize, kind) : nullptr;
        uint8_t* data = dataSize ? At(record.DataBegin, dataSize, kind) : nullptr;
        if ((codeSize && !code) || (dataSize && !data))
            return Stop(ModuleFault::Memory);
        // The steps of every emulator run of the call count against one budget.
        EmulatorRecord run = record;
        bool capped =
            record.StepLimit > 0 && static_cast<uint32_t>(record.StepLimit) > emulatorSteps_;
        if (capped)
            run.StepLimit = static_cast<int32_t>(emulatorSteps_);
        Emulator16 emulator(run, {code, code ? codeSize : 0}, {data, data ? dataSize : 0});
        EmulationResult result = emulator.Run();
        emulatorSteps_ -= std::min(emulatorSteps_, emulator.Steps());
        if (capped && result == EMU_STEP_LIMIT)
            return Stop(ModuleFault::EmulatorBudget);
        Written(record.DataBegin, dataSize);
        uint32_t eax = result;
        uc_reg_write(uc_, UC_X86_REG_EAX, &eax);
    }

    uc_engine* uc_ = nullptr;
    uc_hook interruptHook_ = 0;
    uc_hook instructionHook_ = 0;
    uc_hook codeWriteHook_ = 0;
    uint8_t* trap_ = nullptr;
    uint8_t* stack_ = nullptr;
    std::map<uint32_t, Region> regions_; // by guest address: stack, blocks, allocations
    std::array<uint32_t, kRoleCount> roles_{};
    size_t held_[2] = {0, 0};
    const ModuleCallContext* call_ = nullptr;
    ModuleFault fault_ = ModuleFault::None;
    uint32_t emulatorSteps_ = 0;
    uint64_t executed_ = 0;     // instructions of the call in progress, and its charges
    bool returned_ = false;     // it came back to the return trap
    RunMarks ran_;              // of the code block
    uint32_t retranslated_ = 0; // instructions written over since the machine opened
    Fingerprint initial_;
};

bool IsPrefix(uint8_t b) {
    switch (b) {
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0x64:
    case 0x65:
    case 0x66:
    case 0x67:
    case 0xF0:
    case 0xF2:
    case 0xF3:
        return true;
    default:
        return false;
    }
}

bool RegisterOperand(int modrm) {
    return modrm >= 0 && (modrm >> 6) == 3;
}

bool MemoryOperand(int modrm) {
    return modrm >= 0 && (modrm >> 6) != 3;
}

int RegField(int modrm) {
    return (modrm >> 3) & 7;
}

// FF /3 and FF /5 with a register operand; after LOCK (and any prefixes): CMP with a
// memory operand (38, 39, 80 to 83 /7), CMPS, and BT, BTS, BTR, BTC with a register
// operand. Found by running every opcode and operand byte through the library.
bool UntranslatableAt(std::span<const uint8_t> b, size_t i) {
    auto at = [&](size_t k) { return k < b.size() ? static_cast<int>(b[k]) : -1; };
    if (b[i] == 0xFF) {
        int m = at(i + 1);
        return RegisterOperand(m) && (RegField(m) == 3 || RegField(m) == 5);
    }
    if (b[i] != 0xF0)
        return false;
    size_t j = i + 1;
    while (j < b.size() && IsPrefix(b[j]))
        ++j;
    int op = at(j);
    int m = at(j + 1);
    switch (op) {
    case 0xA6:
    case 0xA7:
        return true;
    case 0x38:
    case 0x39:
        return MemoryOperand(m);
    case 0x80:
    case 0x81:
    case 0x82:
    case 0x83:
        return MemoryOperand(m) && RegField(m) == 7;
    case 0x0F: {
        int m2 = at(j + 2);
        if (m == 0xA3 || m == 0xAB || m == 0xB3 || m == 0xBB)
            return RegisterOperand(m2);
        return m == 0xBA && RegisterOperand(m2) && RegField(m2) >= 4;
    }
    default:
        return false;
    }
}

Sandbox& TheSandbox() {
    static Sandbox sandbox;
    return sandbox;
}

} // namespace

std::optional<GuestBlocks> MapModuleBlocks(const ModuleBlocks& blocks, ModuleKind kind) {
    return TheSandbox().Map(blocks, kind);
}

void UnmapWorkingMemory() {
    TheSandbox().UnmapMemoryRole();
}

ModuleRun RunModuleCode(uint32_t entry, const ModuleRegisters& registers,
                        const ModuleCallContext& context) {
    return TheSandbox().Run(entry, registers, context);
}

ModuleFault LastModuleFault() {
    return TheSandbox().Fault();
}

uint8_t* ModuleMemoryAt(uint32_t address, uint32_t size, ModuleKind kind) {
    return TheSandbox().At(address, size, kind);
}

void ModuleMemoryWritten(uint32_t address, uint32_t size) {
    TheSandbox().Written(address, size);
}

std::optional<uint32_t> AllocateModuleMemory(uint32_t size, ModuleKind kind) {
    return TheSandbox().Allocate(size, kind);
}

bool FreeModuleMemory(uint32_t address, ModuleKind kind) {
    return TheSandbox().Free(address, kind);
}

void ReleaseModuleAllocations(ModuleKind kind) {
    TheSandbox().Release(kind);
}

void CodeBufferChanged(const uint8_t* host, size_t size) {
    TheSandbox().CodeChanged(host, size);
}

std::optional<size_t> FindUntranslatable(std::span<const uint8_t> code) {
    for (size_t i = 0; i < code.size(); ++i) {
        if (UntranslatableAt(code, i))
            return i;
    }
    return std::nullopt;
}

void ResetModuleSandbox() {
    TheSandbox().Reset();
}

} // namespace wd::engine
