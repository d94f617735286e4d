#include "chips/ikbd.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "bus/io_bus.h"
#include "chips/mfp.h"
#include "cpu/cpu.h"
#include "host/host.h"

namespace {

// GPIP bit of the ACIAs' shared interrupt line (low = active).
constexpr int AciaGpipBit = 4;
// Status bits: receive register full, transmit register empty, interrupt request.
constexpr uint8_t AciaReceiveFull = 0x01;
constexpr uint8_t AciaTransmitEmpty = 0x02;
constexpr uint8_t AciaInterruptRequest = 0x80;

// Parameter bytes of a 16-bit value come high byte first; the high byte waits
// here until its low byte arrives.
uint8_t pendingHigh;

int32_t Word(uint8_t low) { return (static_cast<int32_t>(pendingHigh) << 8) | low; }

// ---------------------------------------------------------------------------
// Commands. `start` runs at the command byte; `param` gets each parameter
// byte with the number of parameters still to come after it.

struct IkbdCommand {
    int32_t params;
    void (*start)();
    void (*param)(int32_t left, uint8_t b);
};

void QueueAbsolutePosition() {
    const MouseReport& m = machine.ikbdWork.mouse;
    uint8_t buttons = 0;
    if (m.right && !machine.ikbdWork.rightAtInterrogation) buttons |= 0x01;
    if (!m.right && machine.ikbdWork.rightAtInterrogation) buttons |= 0x02;
    if (m.left && !machine.ikbdWork.leftAtInterrogation) buttons |= 0x04;
    if (!m.left && machine.ikbdWork.leftAtInterrogation) buttons |= 0x08;
    IkbdQueuePush(IkbdAbsolutePacket);
    IkbdQueuePush(buttons);
    IkbdQueuePush(static_cast<uint8_t>(machine.ikbd.absX >> 8));
    IkbdQueuePush(static_cast<uint8_t>(machine.ikbd.absX));
    IkbdQueuePush(static_cast<uint8_t>(machine.ikbd.absY >> 8));
    IkbdQueuePush(static_cast<uint8_t>(machine.ikbd.absY));
    machine.ikbdWork.leftAtInterrogation = m.left;
    machine.ikbdWork.rightAtInterrogation = m.right;
}

void QueueJoystickInterrogation() {
    IkbdQueuePush(IkbdInterrogationPacket);
    IkbdQueuePush(0x00);  // joystick 0 is always idle
    IkbdQueuePush(IkbdJoystickByte());
}

uint8_t Bcd(int v) { return static_cast<uint8_t>((((v / 10) % 10) << 4) | (v % 10)); }

void QueueTimeOfDay() {
    const HostUtcTime t = Host().utcNow();
    IkbdQueuePush(IkbdClockPacket);
    for (int v : {t.year % 100, t.month, t.day, t.hour, t.minute, t.second}) {
        IkbdQueuePush(Bcd(v));
    }
}

constexpr IkbdCommand Command(int32_t params, void (*start)(),
                              void (*param)(int32_t, uint8_t) = nullptr) {
    return {params, start, param};
}

constexpr std::array<IkbdCommand, 256> MakeCommandTable() {
    std::array<IkbdCommand, 256> t{};  // unlisted bytes: no parameters, no effect
    const auto reset = Command(1, nullptr, [](int32_t, uint8_t) { IkbdReset(); });
    t[0x03] = reset;
    t[0x80] = reset;
    t[0x07] = Command(1, nullptr, [](int32_t, uint8_t b) { machine.ikbd.buttonAction = b; });
    t[0x08] = Command(0, [] {
        machine.ikbd.mouseAbsolute = 0;
        machine.ikbd.mouseEnabled = 1;
    });
    t[0x09] = Command(
        4, [] { machine.ikbd.mouseAbsolute = 1; },
        [](int32_t left, uint8_t b) {
            if (left == 3 || left == 1) pendingHigh = b;
            if (left == 2) machine.ikbd.absMaxX = Word(b);
            if (left == 0) machine.ikbd.absMaxY = Word(b);
        });
    t[0x0A] = Command(
        2,
        [] {
            machine.ikbd.mouseAbsolute = 0;
            machine.ikbd.mouseEnabled = 1;
        },
        [](int32_t left, uint8_t b) {
            (left == 1 ? machine.ikbd.keycodeDeltaX : machine.ikbd.keycodeDeltaY) = b;
        });
    t[0x0B] = Command(2, nullptr, [](int32_t left, uint8_t b) {
        (left == 1 ? machine.ikbd.thresholdX : machine.ikbd.thresholdY) = b;
    });
    t[0x0C] = Command(2, nullptr, [](int32_t left, uint8_t b) {
        (left == 1 ? machine.ikbd.scaleX : machine.ikbd.scaleY) = b;
    });
    t[0x0D] = Command(0, QueueAbsolutePosition);
    t[0x0E] = Command(5, nullptr, [](int32_t left, uint8_t b) {
        // left 4 is a filler byte
        if (left == 3 || left == 1) pendingHigh = b;
        if (left == 2) machine.ikbd.absX = Word(b);
        if (left == 0) machine.ikbd.absY = Word(b);
    });
    t[0x0F] = Command(0, [] { machine.ikbd.yOriginTop = 0; });
    t[0x10] = Command(0, [] { machine.ikbd.yOriginTop = 1; });
    t[0x12] = Command(0, [] { machine.ikbd.mouseEnabled = 0; });
    t[0x14] = Command(0, [] {
        machine.ikbd.joystickInterrogate = 0;
        machine.ikbd.joysticksEnabled = 1;
    });
    t[0x15] = Command(0, [] {
        machine.ikbd.joystickInterrogate = 1;
        machine.ikbd.joysticksEnabled = 1;
    });
    t[0x16] = Command(0, [] {
        machine.ikbd.joysticksEnabled = 1;
        QueueJoystickInterrogation();
    });
    t[0x1A] = Command(0, [] { machine.ikbd.joysticksEnabled = 0; });
    t[0x1C] = Command(0, QueueTimeOfDay);
    return t;
}

constexpr std::array<IkbdCommand, 256> commandTable = MakeCommandTable();

// ---------------------------------------------------------------------------
// Registers of page 0xFFFC00. Only byte accesses at these four even offsets
// reach the ACIAs; other bytes read 0xFF and every word access reads 0xFFFF
// (the bus's answer for an empty table entry).

constexpr IoRegisterTable MakeAciaTable() {
    IoRegisterTable t{};
    t.byteRead[AciaKeyboardControl & 0xFF] = [](uint32_t, int32_t) -> uint8_t {
        return machine.acia.keyboardStatus | AciaTransmitEmpty;
    };
    t.byteWrite[AciaKeyboardControl & 0xFF] = [](uint32_t, uint8_t v, int32_t) {
        machine.acia.keyboardStatus = v;
    };
    t.byteRead[AciaKeyboardData & 0xFF] = [](uint32_t, int32_t) -> uint8_t {
        machine.acia.keyboardStatus = 0;
        MfpSetGpipBit(AciaGpipBit, true);  // interrupt line inactive
        AddWaitCycles(AciaDataReadWait);
        return machine.acia.keyboardData;
    };
    t.byteWrite[AciaKeyboardData & 0xFF] = [](uint32_t, uint8_t v, int32_t) { IkbdReceive(v); };
    t.byteRead[AciaMidiControl & 0xFF] = [](uint32_t, int32_t) -> uint8_t {
        return machine.acia.midiStatus;
    };
    t.byteWrite[AciaMidiControl & 0xFF] = [](uint32_t, uint8_t v, int32_t) {
        machine.acia.midiStatus = v;
    };
    t.byteRead[AciaMidiData & 0xFF] = [](uint32_t, int32_t) -> uint8_t {
        return machine.acia.midiData;
    };
    t.byteWrite[AciaMidiData & 0xFF] = [](uint32_t, uint8_t v, int32_t) {
        machine.acia.midiData = v;
    };
    return t;
}

constexpr IoRegisterTable aciaTable = MakeAciaTable();

// Sends a key's make or break code when the keyboard processor has reported
// it otherwise; a code the full queue refused is tried again at the next poll.
void ReportKey(uint8_t scancode, bool down) {
    uint8_t& byte = machine.ikbdWork.keysDown[scancode >> 3];
    const uint8_t bit = static_cast<uint8_t>(1u << (scancode & 7));
    if (((byte & bit) != 0) == down) return;
    if (IkbdQueuePush(down ? scancode : static_cast<uint8_t>(scancode | 0x80))) byte ^= bit;
}

bool ScancodeIn(const uint8_t down[ScancodeBytes], uint8_t scancode) {
    return (down[scancode >> 3] >> (scancode & 7)) & 1;
}

// Relative packets carry at most 127 counts an axis: a larger motion goes
// out as several packets. A poll sends at most a few, and only while the
// queue has room for whole packets; the rest of the motion waits for the
// next polls, so nothing is lost and keys are not held up for long.
constexpr int32_t MousePacketReach = 127;
constexpr int MousePacketsPerPoll = 4;

int32_t PacketPart(int64_t motion) {
    return static_cast<int32_t>(std::clamp<int64_t>(motion, -MousePacketReach, MousePacketReach));
}

void QueueRelativeMouse(const MouseReport& m) {
    if (machine.ikbd.mouseEnabled != 1 || machine.ikbd.mouseAbsolute != 0) {
        machine.ikbdWork.pendingDx = machine.ikbdWork.pendingDy = 0;
        return;
    }
    int64_t dx = int64_t{machine.ikbdWork.pendingDx} + m.dx;
    int64_t dy = int64_t{machine.ikbdWork.pendingDy} + m.dy;
    const uint8_t header = IkbdRelativePacket | (m.left ? 0x02 : 0) | (m.right ? 0x01 : 0);
    bool buttonsToSend = m.leftChanged || m.rightChanged;
    for (int n = 0; n < MousePacketsPerPoll && (dx != 0 || dy != 0 || buttonsToSend); ++n) {
        if (IkbdQueueCapacity - machine.ikbdQueue.count < 3) break;
        const int32_t px = PacketPart(dx), py = PacketPart(dy);
        IkbdQueuePush(header);
        IkbdQueuePush(static_cast<uint8_t>(px));
        IkbdQueuePush(static_cast<uint8_t>(py));
        dx -= px;
        dy -= py;
        buttonsToSend = false;
    }
    // What is left waits (bounded: a runaway host motion is not kept whole).
    constexpr int64_t MostPending = 1 << 20;
    machine.ikbdWork.pendingDx =
        static_cast<int32_t>(std::clamp<int64_t>(dx, -MostPending, MostPending));
    machine.ikbdWork.pendingDy =
        static_cast<int32_t>(std::clamp<int64_t>(dy, -MostPending, MostPending));
}

}  // namespace

// ---------------------------------------------------------------------------
// Queue

bool IkbdQueuePush(uint8_t b) {
    if (machine.ikbdQueue.count >= IkbdQueueCapacity) return false;
    machine.ikbdQueue.writeIndex = (machine.ikbdQueue.writeIndex + 1) % IkbdQueueCapacity;
    machine.ikbdQueue.bytes[machine.ikbdQueue.writeIndex] = b;
    ++machine.ikbdQueue.count;
    return true;
}

bool IkbdQueuePop(uint8_t* b) {
    if (machine.ikbdQueue.count <= 0) return false;
    machine.ikbdQueue.readIndex = (machine.ikbdQueue.readIndex + 1) % IkbdQueueCapacity;
    *b = machine.ikbdQueue.bytes[machine.ikbdQueue.readIndex];
    --machine.ikbdQueue.count;
    return true;
}

void IkbdQueueClear() {
    machine.ikbdQueue.readIndex = 0;
    machine.ikbdQueue.writeIndex = 0;
    machine.ikbdQueue.count = 0;
}

// ---------------------------------------------------------------------------
// Keyboard processor

void IkbdPowerOn() {
    machine.acia = AciaCells{};
    machine.ikbdQueue = IkbdByteQueue{};
    machine.ikbd = IkbdResetState;
    machine.ikbdWork = IkbdWorkState{};
    pendingHigh = 0;
    MfpSetGpipBit(AciaGpipBit, true);  // nothing received yet: the line is inactive
    IoMapPage(AciaPage, &aciaTable);
}

void IkbdReceive(uint8_t b) {
    machine.ikbd.outputPaused = 0;
    if (machine.ikbdWork.paramsExpected > 0) {
        const int32_t left = --machine.ikbdWork.paramsExpected;
        commandTable[machine.ikbdWork.command].param(left, b);
        return;
    }
    machine.ikbdWork.command = b;
    const IkbdCommand& c = commandTable[b];
    if (c.start) c.start();
    machine.ikbdWork.paramsExpected = c.params;
}

void IkbdReset() {
    machine.ikbd = IkbdResetState;
    IkbdQueuePush(IkbdResetReply);
}

void IkbdResumeOutput() {
    machine.ikbd.outputPaused = 0;
    machine.ikbd.mouseEnabled = 1;
}

bool IkbdHostKeyCounts(int code) {
    if (!KeyDown(code)) return false;
    if (!KeyHeldSinceAcquire(code)) return true;
    const uint8_t scancode = code < HostKeyCount - 1 ? HostKeyTable[code] : 0;
    return scancode && IkbdKeyReported(scancode);
}

uint8_t IkbdJoystickByte() {
    uint8_t j = 0;
    if (inputOptions.arrowForJoystick) {
        if (IkbdHostKeyCounts(DikUp)) j |= JoystickUp;
        if (IkbdHostKeyCounts(DikDown)) j |= JoystickDown;
        if (IkbdHostKeyCounts(DikLeft)) j |= JoystickLeft;
        if (IkbdHostKeyCounts(DikRight)) j |= JoystickRight;
        if (IkbdHostKeyCounts(DikLeftControl)) j |= JoystickFire;
    }
    return j | JoystickState();
}

void IkbdPoll() {
    // Input is sampled only while the machine runs, which is when the
    // keyboard and mouse are acquired.
    if (!inputAcquired) return;
    KeyboardPoll();

    // Each key that changed, in the order it changed; then every key the
    // host holds otherwise than reported (after a snapshot, a rewind step or
    // a movie start put back another machine), so none stays down. A key
    // held since the machine resumed stays as reported until let go.
    uint8_t down[ScancodeBytes], kept[ScancodeBytes], wanted[ScancodeBytes];
    ScancodesDown(down, kept);
    for (int i = 0; i < ScancodeBytes; ++i)
        wanted[i] = static_cast<uint8_t>(down[i] | (kept[i] & machine.ikbdWork.keysDown[i]));
    const uint8_t* edges = nullptr;
    const int edgeCount = KeyEdges(&edges);
    for (int i = 0; i < edgeCount; ++i) {
        const uint8_t scancode = edges[i] < HostKeyCount - 1 ? HostKeyTable[edges[i]] : 0;
        if (scancode) ReportKey(scancode, ScancodeIn(wanted, scancode));
    }
    if (std::memcmp(wanted, machine.ikbdWork.keysDown, sizeof wanted) != 0) {
        for (int s = 1; s < 8 * ScancodeBytes; ++s) {
            const uint8_t scancode = static_cast<uint8_t>(s);
            ReportKey(scancode, ScancodeIn(wanted, scancode));
        }
    }

    // The joystick byte, the arrow keys included, whenever it differs from
    // the one the last poll saw.
    const uint8_t j = IkbdJoystickByte();
    const bool changed = j != machine.ikbdWork.joystick;
    machine.ikbdWork.joystick = j;
    if (machine.ikbd.joystickInterrogate == 0 && machine.ikbd.joysticksEnabled == 1 && changed) {
        IkbdQueuePush(IkbdJoystickPacket);
        IkbdQueuePush(j);
    }

    // A button counts as changed against the one reported, not the host's
    // last poll: a loaded state with a button held otherwise sends its packet.
    MouseReport& m = machine.ikbdWork.mouse;
    const int32_t leftBefore = m.left, rightBefore = m.right;
    MousePoll(&m);
    m.leftChanged = m.left != leftBefore ? 1 : 0;
    m.rightChanged = m.right != rightBefore ? 1 : 0;
    const int64_t x = std::max<int64_t>(int64_t{machine.ikbd.absX} + m.dx, 0);
    const int64_t y = std::max<int64_t>(int64_t{machine.ikbd.absY} + m.dy, 0);
    machine.ikbd.absX = static_cast<int32_t>(std::min<int64_t>(x, machine.ikbd.absMaxX));
    machine.ikbd.absY = static_cast<int32_t>(std::min<int64_t>(y, machine.ikbd.absMaxY));
    QueueRelativeMouse(m);
}

bool AciaDeliver() {
    uint8_t b;
    if (!IkbdQueuePop(&b)) return false;
    machine.acia.keyboardStatus |= AciaInterruptRequest | AciaReceiveFull;
    machine.acia.keyboardData = b;  // a byte the ST has not read is overwritten
    machine.acia.midiStatus = static_cast<uint8_t>((machine.acia.midiStatus & 0x7F) | (b & 0x80));
    MfpSetGpipBit(AciaGpipBit, false);  // interrupt line active
    return MfpSignal(MfpChannelAcia);
}

// ---------------------------------------------------------------------------
// Snapshot state

IkbdSnapshotState IkbdSaveState() {
    IkbdSnapshotState s{};
    s.version = IkbdStateVersion;
    s.state = machine.ikbd;
    s.acia = machine.acia;
    s.work = machine.ikbdWork;
    s.pendingHigh = pendingHigh;
    s.queue = machine.ikbdQueue;
    return s;
}

bool IkbdLoadState(const IkbdSnapshotState& saved) {
    if (saved.version < 2) {
        machine.ikbd = saved.state;
        IkbdQueueClear();
        std::memset(machine.ikbdWork.keysDown, 0, sizeof machine.ikbdWork.keysDown);
        return true;
    }
    const IkbdByteQueue& q = saved.queue;
    auto inRing = [](int32_t i) { return i >= 0 && i < IkbdQueueCapacity; };
    const bool queueFits = inRing(q.readIndex) && inRing(q.writeIndex) && q.count >= 0 &&
                           q.count <= IkbdQueueCapacity &&
                           (q.readIndex + q.count) % IkbdQueueCapacity == q.writeIndex;
    const int32_t maxParams = commandTable[saved.work.command].params;
    if (!queueFits || saved.work.paramsExpected < 0 || saved.work.paramsExpected > maxParams)
        return false;
    machine.ikbd = saved.state;
    machine.acia = saved.acia;
    machine.ikbdWork = saved.work;
    if (saved.version < 3)
        std::memset(machine.ikbdWork.keysDown, 0, sizeof machine.ikbdWork.keysDown);
    machine.ikbdWork.keysDown[0] &= 0xFE;  // scancode 0 is no key
    pendingHigh = saved.pendingHigh;
    machine.ikbdQueue = q;
    return true;
}

bool IkbdKeyReported(uint8_t scancode) {
    return scancode < 8 * ScancodeBytes && ScancodeIn(machine.ikbdWork.keysDown, scancode);
}
