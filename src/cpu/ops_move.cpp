// MOVE, MOVEA and MOVEQ.
#include "cpu/cpu_internal.h"
#include "cpu/opcode_table.h"

namespace {

// MOVE is bus-timed: the source read and the destination write each reach
// the bus at their own cycle within the instruction.
template <int S, int SM, int DM>
void Move(uint32_t opcode) {
    constexpr bool isLong = S == 4;
    constexpr int32_t eaSrc = EaTime(SM, S);
    constexpr int32_t eaDst = EaTime(DM == EaPreDec ? EaInd : DM, S);
    const uint32_t srcReg = opcode & 7;
    const uint32_t dstReg = (opcode >> 9) & 7;

    if constexpr (SM == EaPreDec || SM == EaIndex || SM == EaPcIndex) TakeCredit();
    else machine.cpu.pairingCredit = 0;

    Charge(R4(eaSrc) - (isLong ? 4 : 0));
    const uint32_t value = ReadEa<SM, S>(srcReg);
    Charge(R4(eaDst));
    if constexpr (DM == EaDn) {
        SetDataReg<S>(dstReg, value);
    } else if constexpr (DM != EaAn) {
        const uint32_t address = EaAddress<DM, S>(dstReg);
        WriteSized<S>(address, value);
    }
    SetLogicFlags<S>(value);
    Charge(isLong ? 8 : 4);
    machine.cpu.lastNominalCycles = static_cast<uint32_t>(4 + eaSrc + eaDst);
}

template <int S, int SM>
void MoveA(uint32_t opcode) {
    const uint32_t value = ReadEa<SM, S>(opcode & 7);
    machine.cpu.a[(opcode >> 9) & 7] = static_cast<uint32_t>(SignExtend<S>(value));
    EndRounded(static_cast<uint32_t>(4 + EaTime(SM, S)));
}

void MoveQ(uint32_t opcode) {
    const uint32_t value = static_cast<uint32_t>(static_cast<int8_t>(opcode & 0xFF));
    machine.cpu.d[(opcode >> 9) & 7] = value;
    SetLogicFlags<4>(value);
    EndRounded(4);
}

constexpr int DstModes = 9;  // Dn .. abs.L

// Whether a move between these modes reaches memory.
constexpr bool MoveMayFault(int src, int dst) {
    return (src >= EaInd && src != EaImm) || dst >= EaInd;
}

template <int S, std::size_t... I>
constexpr std::array<OpcodeHandler, sizeof...(I)> MoveHandlers(std::index_sequence<I...>) {
    return {{&Handler<&Move<S, static_cast<int>(I / DstModes), static_cast<int>(I % DstModes)>,
                      MoveMayFault(static_cast<int>(I / DstModes),
                                   static_cast<int>(I % DstModes))>...}};
}

template <int S, std::size_t... I>
constexpr std::array<OpcodeHandler, sizeof...(I)> MoveAHandlers(std::index_sequence<I...>) {
    return {{&Handler<&MoveA<S, static_cast<int>(I)>, MoveMayFault(static_cast<int>(I), EaAn)>...}};
}

constexpr auto moveByte = MoveHandlers<1>(std::make_index_sequence<EaModeCount * DstModes>{});
constexpr auto moveWord = MoveHandlers<2>(std::make_index_sequence<EaModeCount * DstModes>{});
constexpr auto moveLong = MoveHandlers<4>(std::make_index_sequence<EaModeCount * DstModes>{});
constexpr auto moveAWord = MoveAHandlers<2>(std::make_index_sequence<EaModeCount>{});
constexpr auto moveALong = MoveAHandlers<4>(std::make_index_sequence<EaModeCount>{});

}  // namespace

void RegisterMoveOps() {
    for (uint32_t op = 0x1000; op < 0x4000; ++op) {
        const uint32_t sizeBits = op >> 12;  // 1 byte, 3 word, 2 long
        const int src = DecodeEa(op & 0x3F);
        const int dst = DecodeEa(((op >> 9) & 7) | ((op >> 3) & 0x38));
        if (src < 0 || dst < 0) continue;
        if (dst == EaAn) {
            if (sizeBits == 1) continue;  // no MOVEA.B
            OpcodeTable[op] = sizeBits == 3 ? moveAWord[src] : moveALong[src];
            continue;
        }
        if (!IsDataAlterableMode(dst)) continue;
        // MOVE.B from An is executed as well (low byte of the register).
        const std::size_t index = static_cast<std::size_t>(src * DstModes + dst);
        OpcodeTable[op] = sizeBits == 1   ? moveByte[index]
                          : sizeBits == 3 ? moveWord[index]
                                          : moveLong[index];
    }
    for (uint32_t op = 0x7000; op < 0x8000; ++op)
        if (!(op & 0x0100)) OpcodeTable[op] = Handler<MoveQ, false>;
}
