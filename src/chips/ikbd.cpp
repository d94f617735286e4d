#include "chips/ikbd.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "bus/io_bus.h"
#include "chips/mfp.h"
#include "cpu/cpu.h"
#include "host/host.h"

AciaCells acia;
IkbdByteQueue IkbdQueue;
IkbdState ikbd;
IkbdWorkState ikbdWork;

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
    const MouseReport& m = ikbdWork.mouse;
    uint8_t buttons = 0;
    if (m.right && !ikbdWork.rightAtInterrogation) buttons |= 0x01;
    if (!m.right && ikbdWork.rightAtInterrogation) buttons |= 0x02;
    if (m.left && !ikbdWork.leftAtInterrogation) buttons |= 0x04;
    if (!m.left && ikbdWork.leftAtInterrogation) buttons |= 0x08;
    IkbdQueuePush(IkbdAbsolutePacket);
    IkbdQueuePush(buttons);
    IkbdQueuePush(static_cast<uint8_t>(ikbd.absX >> 8));
    IkbdQueuePush(static_cast<uint8_t>(ikbd.absX));
    IkbdQueuePush(static_cast<uint8_t>(ikbd.absY >> 8));
    IkbdQueuePush(static_cast<uint8_t>(ikbd.absY));
    ikbdWork.leftAtInterrogation = m.left;
    ikbdWork.rightAtInterrogation = m.right;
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
    t[0x07] = Command(1, nullptr, [](int32_t, uint8_t b) { ikbd.buttonAction = b; });
    t[0x08] = Command(0, [] {
        ikbd.mouseAbsolute = 0;
        ikbd.mouseEnabled = 1;
    });
    t[0x09] = Command(
        4, [] { ikbd.mouseAbsolute = 1; },
        [](int32_t left, uint8_t b) {
            if (left == 3 || left == 1) pendingHigh = b;
            if (left == 2) ikbd.absMaxX = Word(b);
            if (left == 0) ikbd.absMaxY = Word(b);
        });
    t[0x0A] = Command(
        2,
        [] {
            ikbd.mouseAbsolute = 0;
            ikbd.mouseEnabled = 1;
        },
        [](int32_t left, uint8_t b) { (left == 1 ? ikbd.keycodeDeltaX : ikbd.keycodeDeltaY) = b; });
    t[0x0B] = Command(2, nullptr, [](int32_t left, uint8_t b) {
        (left == 1 ? ikbd.thresholdX : ikbd.thresholdY) = b;
    });
    t[0x0C] = Command(2, nullptr,
                      [](int32_t left, uint8_t b) { (left == 1 ? ikbd.scaleX : ikbd.scaleY) = b; });
    t[0x0D] = Command(0, QueueAbsolutePosition);
    t[0x0E] = Command(5, nullptr, [](int32_t left, uint8_t b) {
        // left 4 is a filler byte
        if (left == 3 || left == 1) pendingHigh = b;
        if (left == 2) ikbd.absX = Word(b);
        if (left == 0) ikbd.absY = Word(b);
    });
    t[0x0F] = Command(0, [] { ikbd.yOriginTop = 0; });
    t[0x10] = Command(0, [] { ikbd.yOriginTop = 1; });
    t[0x12] = Command(0, [] { ikbd.mouseEnabled = 0; });
    t[0x14] = Command(0, [] {
        ikbd.joystickInterrogate = 0;
        ikbd.joysticksEnabled = 1;
    });
    t[0x15] = Command(0, [] {
        ikbd.joystickInterrogate = 1;
        ikbd.joysticksEnabled = 1;
    });
    t[0x16] = Command(0, [] {
        ikbd.joysticksEnabled = 1;
        QueueJoystickInterrogation();
    });
    t[0x1A] = Command(0, [] { ikbd.joysticksEnabled = 0; });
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
        return acia.keyboardStatus | AciaTransmitEmpty;
    };
    t.byteWrite[AciaKeyboardControl & 0xFF] = [](uint32_t, uint8_t v, int32_t) {
        acia.keyboardStatus = v;
    };
    t.byteRead[AciaKeyboardData & 0xFF] = [](uint32_t, int32_t) -> uint8_t {
        acia.keyboardStatus = 0;
        MfpSetGpipBit(AciaGpipBit, true);  // interrupt line inactive
        AddWaitCycles(AciaDataReadWait);
        return acia.keyboardData;
    };
    t.byteWrite[AciaKeyboardData & 0xFF] = [](uint32_t, uint8_t v, int32_t) { IkbdReceive(v); };
    t.byteRead[AciaMidiControl & 0xFF] = [](uint32_t, int32_t) -> uint8_t {
        return acia.midiStatus;
    };
    t.byteWrite[AciaMidiControl & 0xFF] = [](uint32_t, uint8_t v, int32_t) { acia.midiStatus = v; };
    t.byteRead[AciaMidiData & 0xFF] = [](uint32_t, int32_t) -> uint8_t { return acia.midiData; };
    t.byteWrite[AciaMidiData & 0xFF] = [](uint32_t, uint8_t v, int32_t) { acia.midiData = v; };
    return t;
}

constexpr IoRegisterTable aciaTable = MakeAciaTable();

// Sends a key's make or break code when the keyboard processor has reported
// it otherwise; a code the full queue refused is tried again at the next poll.
void ReportKey(uint8_t scancode, bool down) {
    uint8_t& byte = ikbdWork.keysDown[scancode >> 3];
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
    if (ikbd.mouseEnabled != 1 || ikbd.mouseAbsolute != 0) {
        ikbdWork.pendingDx = ikbdWork.pendingDy = 0;
        return;
    }
    int64_t dx = int64_t{ikbdWork.pendingDx} + m.dx;
    int64_t dy = int64_t{ikbdWork.pendingDy} + m.dy;
    const uint8_t header = IkbdRelativePacket | (m.left ? 0x02 : 0) | (m.right ? 0x01 : 0);
    bool buttonsToSend = m.leftChanged || m.rightChanged;
    for (int n = 0; n < MousePacketsPerPoll && (dx != 0 || dy != 0 || buttonsToSend); ++n) {
        if (IkbdQueueCapacity - IkbdQueue.count < 3) break;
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
    ikbdWork.pendingDx = static_cast<int32_t>(std::clamp<int64_t>(dx, -MostPending, MostPending));
    ikbdWork.pendingDy = static_cast<int32_t>(std::clamp<int64_t>(dy, -MostPending, MostPending));
}

}  // namespace

// ---------------------------------------------------------------------------
// Queue

bool IkbdQueuePush(uint8_t b) {
    if (IkbdQueue.count >= IkbdQueueCapacity) return false;
    IkbdQueue.writeIndex = (IkbdQueue.writeIndex + 1) % IkbdQueueCapacity;
    IkbdQueue.bytes[IkbdQueue.writeIndex] = b;
    ++IkbdQueue.count;
    return true;
}

bool IkbdQueuePop(uint8_t* b) {
    if (IkbdQueue.count <= 0) return false;
    IkbdQueue.readIndex = (IkbdQueue.readIndex + 1) % IkbdQueueCapacity;
    *b = IkbdQueue.bytes[IkbdQueue.readIndex];
    --IkbdQueue.count;
    return true;
}

void IkbdQueueClear() {
    IkbdQueue.readIndex = 0;
    IkbdQueue.writeIndex = 0;
    IkbdQueue.count = 0;
}

// ---------------------------------------------------------------------------
// Keyboard processor

void IkbdPowerOn() {
    acia = AciaCells{};
    IkbdQueue = IkbdByteQueue{};
    ikbd = IkbdResetState;
    ikbdWork = IkbdWorkState{};
    pendingHigh = 0;
    MfpSetGpipBit(AciaGpipBit, true);  // nothing received yet: the line is inactive
    IoMapPage(AciaPage, &aciaTable);
}

void IkbdReceive(uint8_t b) {
    ikbd.outputPaused = 0;
    if (ikbdWork.paramsExpected > 0) {
        const int32_t left = --ikbdWork.paramsExpected;
        commandTable[ikbdWork.command].param(left, b);
        return;
    }
    ikbdWork.command = b;
    const IkbdCommand& c = commandTable[b];
    if (c.start) c.start();
    ikbdWork.paramsExpected = c.params;
}

void IkbdReset() {
    ikbd = IkbdResetState;
    IkbdQueuePush(IkbdResetReply);
}

void IkbdResumeOutput() {
    ikbd.outputPaused = 0;
    ikbd.mouseEnabled = 1;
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
        wanted[i] = static_cast<uint8_t>(down[i] | (kept[i] & ikbdWork.keysDown[i]));
    const uint8_t* edges = nullptr;
    const int edgeCount = KeyEdges(&edges);
    for (int i = 0; i < edgeCount; ++i) {
        const uint8_t scancode = edges[i] < HostKeyCount - 1 ? HostKeyTable[edges[i]] : 0;
        if (scancode) ReportKey(scancode, ScancodeIn(wanted, scancode));
    }
    if (std::memcmp(wanted, ikbdWork.keysDown, sizeof wanted) != 0) {
        for (int s = 1; s < 8 * ScancodeBytes; ++s) {
            const uint8_t scancode = static_cast<uint8_t>(s);
            ReportKey(scancode, ScancodeIn(wanted, scancode));
        }
    }

    // The joystick byte, the arrow keys included, whenever it differs from
    // the one the last poll saw.
    const uint8_t j = IkbdJoystickByte();
    const bool changed = j != ikbdWork.joystick;
    ikbdWork.joystick = j;
    if (ikbd.joystickInterrogate == 0 && ikbd.joysticksEnabled == 1 && changed) {
        IkbdQueuePush(IkbdJoystickPacket);
        IkbdQueuePush(j);
    }

    // A button counts as changed against the one reported, not the host's
    // last poll: a loaded state with a button held otherwise sends its packet.
    MouseReport& m = ikbdWork.mouse;
    const int32_t leftBefore = m.left, rightBefore = m.right;
    MousePoll(&m);
    m.leftChanged = m.left != leftBefore ? 1 : 0;
    m.rightChanged = m.right != rightBefore ? 1 : 0;
    const int64_t x = std::max<int64_t>(int64_t{ikbd.absX} + m.dx, 0);
    const int64_t y = std::max<int64_t>(int64_t{ikbd.absY} + m.dy, 0);
    ikbd.absX = static_cast<int32_t>(std::min<int64_t>(x, ikbd.absMaxX));
    ikbd.absY = static_cast<int32_t>(std::min<int64_t>(y, ikbd.absMaxY));
    QueueRelativeMouse(m);
}

bool AciaDeliver() {
    uint8_t b;
    if (!IkbdQueuePop(&b)) return false;
    acia.keyboardStatus |= AciaInterruptRequest | AciaReceiveFull;
    acia.keyboardData = b;  // a byte the ST has not read is overwritten
    acia.midiStatus = static_cast<uint8_t>((acia.midiStatus & 0x7F) | (b & 0x80));
    MfpSetGpipBit(AciaGpipBit, false);  // interrupt line active
    return MfpSignal(MfpChannelAcia);
}

// ---------------------------------------------------------------------------
// Snapshot state

IkbdSnapshotState IkbdSaveState() {
    IkbdSnapshotState s{};
    s.version = IkbdStateVersion;
    s.state = ikbd;
    s.acia = acia;
    s.work = ikbdWork;
    s.pendingHigh = pendingHigh;
    s.queue = IkbdQueue;
    return s;
}

bool IkbdLoadState(const IkbdSnapshotState& saved) {
    if (saved.version < 2) {
        ikbd = saved.state;
        IkbdQueueClear();
        std::memset(ikbdWork.keysDown, 0, sizeof ikbdWork.keysDown);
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
    ikbd = saved.state;
    acia = saved.acia;
    ikbdWork = saved.work;
    if (saved.version < 3) std::memset(ikbdWork.keysDown, 0, sizeof ikbdWork.keysDown);
    ikbdWork.keysDown[0] &= 0xFE;  // scancode 0 is no key
    pendingHigh = saved.pendingHigh;
    IkbdQueue = q;
    return true;
}

bool IkbdKeyReported(uint8_t scancode) {
    return scancode < 8 * ScancodeBytes && ScancodeIn(ikbdWork.keysDown, scancode);
}
