// Status-register instructions, MOVE USP, STOP, RESET and RTE.
#include "cpu/cpu_internal.h"
#include "cpu/opcode_table.h"

namespace {

// Returns false (and raises the privilege violation) in user mode.
inline bool CheckPrivilege() {
    if (Supervisor()) return true;
    InstructionException(8);
    return false;
}

template <int M>
void MoveFromSr(uint32_t opcode) {
    const uint16_t value = PackSr();
    if constexpr (M == EaDn) {
        SetDataReg<2>(opcode & 7, value);
        EndRounded(6);
    } else {
        const uint32_t address = EaAddress<M, 2>(opcode & 7);
        ReadWord(address);  // the destination is read before it is written
        WriteWord(address, value);
        EndRounded(static_cast<uint32_t>(8 + EaTime(M, 2)));
    }
}

template <int M>
void MoveToCcr(uint32_t opcode) {
    const uint32_t value = ReadEa<M, 2>(opcode & 7);
    WriteCcr(static_cast<uint16_t>(value));
    EndRounded(static_cast<uint32_t>(12 + EaTime(M, 2)));
}

// SR writes leave the pairing credit alone and make the run loop look at
// interrupts and trace again.
inline void EndSrWrite(uint32_t nominal) {
    machine.cpu.remainingCycles -= static_cast<int32_t>(nominal);
    RoundCycles();
    machine.cpu.lastNominalCycles = nominal;
    machine.cpu.events |= EventSrWritten;
}

template <int M>
void MoveToSr(uint32_t opcode) {
    if (!CheckPrivilege()) return;
    const uint32_t value = ReadEa<M, 2>(opcode & 7);
    WriteSr(static_cast<uint16_t>(value));
    EndSrWrite(static_cast<uint32_t>(12 + EaTime(M, 2)));
}

enum class Logic { Or, And, Eor };

template <Logic L>
inline uint16_t Apply(uint16_t a, uint16_t b) {
    if constexpr (L == Logic::Or) return a | b;
    else if constexpr (L == Logic::And) return a & b;
    else return a ^ b;
}

template <Logic L>
void LogicToCcr(uint32_t) {
    const uint16_t imm = FetchWord() & 0xFF;
    const uint16_t sr = PackSr();
    WriteCcr(Apply<L>(static_cast<uint16_t>(sr & 0xFF), imm));
    EndRounded(20);
}

template <Logic L>
void LogicToSr(uint32_t) {
    if (!CheckPrivilege()) return;
    const uint16_t imm = FetchWord();
    WriteSr(Apply<L>(PackSr(), imm));
    EndSrWrite(20);
}

void MoveToUsp(uint32_t opcode) {
    if (!CheckPrivilege()) return;
    machine.cpu.otherSp = machine.cpu.a[opcode & 7];
    EndRounded(4);
}

void MoveFromUsp(uint32_t opcode) {
    if (!CheckPrivilege()) return;
    machine.cpu.a[opcode & 7] = machine.cpu.otherSp;
    EndRounded(4);
}

void Stop(uint32_t) {
    if (!CheckPrivilege()) return;
    const uint16_t imm = FetchWord();
    WriteSr(imm);
    machine.cpu.pendingLevels |= 1;
    Charge(4);
    machine.cpu.lastNominalCycles = 4;
    // The rest of the slice passes stopped.
    if (machine.cpu.remainingCycles > 0) machine.cpu.remainingCycles = 0;
}

void Reset(uint32_t) {
    if (!CheckPrivilege()) return;
    if (!machine.cpu.ResetDevices) {
        machine.cpu.pc = OpcodeAddress();
        machine.cpu.events |= EventResetNoHook;
        return;
    }
    machine.cpu.ResetDevices();
    // The reset line drives no bus cycle: a bus error a device asked for
    // while resetting belongs to no access and must not fall on a later one.
    machine.cpu.busErrorRequested = false;
    EndRounded(132);
}

void Rte(uint32_t) {
    if (!CheckPrivilege()) return;
    const uint32_t sp = machine.cpu.a[7];
    const uint32_t newSr = ReadWord(sp);
    WriteSr(static_cast<uint16_t>(newSr));
    const uint32_t target = ReadLong(sp + 2);
    if (Supervisor()) machine.cpu.a[7] = sp + 6;
    else machine.cpu.otherSp = sp + 6;
    CheckFetch(target, machine.cpu.pc, OpcodeAddress());
    machine.cpu.pc = target;
    machine.cpu.remainingCycles -= 20;
    RoundCycles();
    machine.cpu.lastNominalCycles = 20;
    RteEndSlice();
}

template <template <int> class H>
void SetByEa(uint16_t base, bool (*valid)(int)) {
    for (uint32_t field = 0; field < 64; ++field) {
        const int m = DecodeEa(field);
        if (!valid(m)) continue;
        OpcodeTable[base | field] = HandlerArray<H>(std::make_index_sequence<EaModeCount>{})[m];
    }
}

template <int M>
struct MoveFromSrGen {
    static void Run(uint32_t op) {
        if constexpr (IsDataAlterableMode(M)) MoveFromSr<M>(op);
    }
};
template <int M>
struct MoveToCcrGen {
    static void Run(uint32_t op) {
        if constexpr (IsDataMode(M)) MoveToCcr<M>(op);
    }
};
template <int M>
struct MoveToSrGen {
    static void Run(uint32_t op) {
        if constexpr (IsDataMode(M)) MoveToSr<M>(op);
    }
};

bool DataAlterable(int m) { return IsDataAlterableMode(m); }
bool Data(int m) { return IsDataMode(m); }

}  // namespace

void RegisterSystemOps() {
    SetByEa<MoveFromSrGen>(0x40C0, DataAlterable);
    SetByEa<MoveToCcrGen>(0x44C0, Data);
    SetByEa<MoveToSrGen>(0x46C0, Data);
    OpcodeTable[0x003C] = Handler<LogicToCcr<Logic::Or>>;
    OpcodeTable[0x023C] = Handler<LogicToCcr<Logic::And>>;
    OpcodeTable[0x0A3C] = Handler<LogicToCcr<Logic::Eor>>;
    OpcodeTable[0x007C] = Handler<LogicToSr<Logic::Or>>;
    OpcodeTable[0x027C] = Handler<LogicToSr<Logic::And>>;
    OpcodeTable[0x0A7C] = Handler<LogicToSr<Logic::Eor>>;
    for (uint32_t r = 0; r < 8; ++r) {
        OpcodeTable[0x4E60 | r] = Handler<MoveToUsp>;
        OpcodeTable[0x4E68 | r] = Handler<MoveFromUsp>;
    }
    OpcodeTable[0x4E70] = Handler<Reset>;
    OpcodeTable[0x4E72] = Handler<Stop>;
    OpcodeTable[0x4E73] = Handler<Rte>;
}
