// The two MC6850 ACIAs of page 0xFFFC00 and the intelligent keyboard
// processor behind the keyboard ACIA. The keyboard processor is a command
// interpreter for the bytes the ST sends and a packet generator that turns
// host keyboard, mouse and joystick state into the bytes the ST expects.
// Those bytes wait in a queue and reach the ACIA one per keyboard tick, each
// pulling MFP GPIP bit 4 low and signalling MFP channel 6. The MIDI ACIA is
// only a pair of storage cells.
#pragma once

#include <cstdint>

#include "base/fields.h"
#include "host/input.h"
#include "records/machine.h"

// Register addresses.
constexpr uint32_t AciaKeyboardControl = 0xFFFC00;
constexpr uint32_t AciaKeyboardData = 0xFFFC02;
constexpr uint32_t AciaMidiControl = 0xFFFC04;
constexpr uint32_t AciaMidiData = 0xFFFC06;

// Extra CPU cycles of a keyboard data read.
constexpr int32_t AciaDataReadWait = 8;

// Queues one byte; false when the queue was full and the byte was dropped.
bool IkbdQueuePush(uint8_t b);
// Takes the oldest byte; false when the queue is empty.
bool IkbdQueuePop(uint8_t* b);
// Empties the queue (indices and count 0).
void IkbdQueueClear();

constexpr IkbdState IkbdResetState{0, 1, 1, 0, 199, 319, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0};

// Packet headers.
constexpr uint8_t IkbdResetReply = 0xF0;
constexpr uint8_t IkbdAbsolutePacket = 0xF7;
constexpr uint8_t IkbdRelativePacket = 0xF8;
constexpr uint8_t IkbdClockPacket = 0xFC;
constexpr uint8_t IkbdInterrogationPacket = 0xFD;
constexpr uint8_t IkbdJoystickPacket = 0xFF;

// Start-of-program state (reset values, empty queue, decoder waiting for a
// command, ACIA cells 0) and the register handlers of page 0xFFFC00.
void IkbdPowerOn();
// A byte written by the ST to the keyboard data register.
void IkbdReceive(uint8_t b);
// Every keyboard tick while the machine runs: host keys, joystick and mouse
// turned into packets.
void IkbdPoll();
// Right after each poll: moves one queued byte into the keyboard ACIA, pulls
// GPIP bit 4 low and signals MFP channel 6. True when the interrupt was
// requested and accepted by the CPU core.
bool AciaDeliver();
// The reset commands: settings back to their reset values, then 0xF0 queued.
void IkbdReset();
// What a reset of the machine does to the keyboard processor: output resumed,
// mouse enabled.
void IkbdResumeOutput();

// Whether a host key held now counts for the machine: a key held since the
// machine resumed (pressed while the menu was open) counts only when the
// keyboard processor has its scancode down already (never for an arrow key
// driving the joystick); let go, it counts again from its next press. The
// keys and the joystick byte follow it, and so do the keys a movie notes as
// held.
bool IkbdHostKeyCounts(int code);

// The joystick byte of the packets: the PC joystick ORed with the arrow keys
// and Left Control when they drive joystick 1.
uint8_t IkbdJoystickByte();

// The "KEYB" snapshot chunk. Version 1 holds the settings alone; version 2
// adds everything else that carries from one keyboard tick to the next: the
// ACIA cells, the command decoder's progress, what the poll remembers and
// the byte queue; version 3 the keys reported down (none in older files).
constexpr int32_t IkbdStateVersion = 3;
struct IkbdSnapshotState {
    int32_t version;
    IkbdState state;
    AciaCells acia;       // version 2 on
    IkbdWorkState work;   // version 2 on; keysDown version 3 on
    uint8_t pendingHigh;  // version 2 on: high byte of a 16-bit parameter
    IkbdByteQueue queue;  // version 2 on
    // The chunk's order, which interleaves the records: each scalar a word,
    // the queue's ring and the keys as bytes.
    template <class V>
    void Fields(V& v) {
        v.Skip("version", version);  // the chunk's version word, outside the list
        v("settings", state);
        v.Since(2);
        v("acia", acia);
        v("command", work.command);
        v("paramsExpected", work.paramsExpected);
        v("pendingHigh", pendingHigh);
        v("joystick", work.joystick);
        v("mouseDx", work.mouse.dx);
        v("mouseDy", work.mouse.dy);
        v("mouseLeft", work.mouse.left);
        v("mouseRight", work.mouse.right);
        v("mouseLeftChanged", work.mouse.leftChanged);
        v("mouseRightChanged", work.mouse.rightChanged);
        v("leftAtInterrogation", work.leftAtInterrogation);
        v("rightAtInterrogation", work.rightAtInterrogation);
        v("queueReadIndex", queue.readIndex);
        v("queueWriteIndex", queue.writeIndex);
        v("queueCount", queue.count);
        v("queueBytes", queue.bytes);
        v("pendingDx", work.pendingDx);
        v("pendingDy", work.pendingDy);
        v.Since(3);
        v("keysDown", work.keysDown);
    }
};
IkbdSnapshotState IkbdSaveState();
// Replaces every setting; version 1 empties the queue and leaves the rest,
// version 2 restores it all; both leave no key reported down (a key held
// then is sent again when pressed). Version 3 restores the keys too. False (nothing changed) for a
// version 2 state the keyboard processor cannot have (queue indices or count out of their ring, a
// decoder further than a command's parameters).
bool IkbdLoadState(const IkbdSnapshotState& saved);

// Whether the keyboard processor has reported the scancode down.
bool IkbdKeyReported(uint8_t scancode);
