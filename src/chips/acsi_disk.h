// Hard disks on the ACSI bus, behind the DMA chip's hard-disk side: up to
// eight devices, each a raw image file of 512-byte sectors, answering the
// SCSI commands that hard-disk drivers and the TOS send (docs/acsi.md).
//
// The DMA chip drives a command like this:
//   1. AcsiCommandByte(first byte, a1 = false): the device number in bits 7-5
//      and the opcode in bits 4-0 (0x1F: the extended form, whose next byte
//      is the opcode of a 6-, 10-, 12- or 16-byte command); a device that
//      exists raises its interrupt to ask for the next byte.
//   2. AcsiCommandByte(byte, a1 = true) for each further byte, an interrupt
//      after each; after the last one the command runs.
//   3. AcsiPhase::DataIn: AcsiReadData moves the data to the machine;
//      AcsiPhase::DataOut: AcsiWriteData takes it from the machine.
//   4. AcsiPhase::Status with the interrupt raised: AcsiReadStatus gives the
//      status byte (0 good, 2 check condition) and frees the bus.
// A device that does not exist never answers, so the driver times out.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "chips/acsi_state.h"

// The image behind one device (the host's: kept open, not machine state).
struct AcsiImage {
    std::FILE* file = nullptr;
    std::string path;
    uint32_t blocks = 0;
    bool readOnly = false;
};
using AcsiImages = std::array<AcsiImage, AcsiDevices>;

// What attaching an image gave: `attached` false with the reason in
// `message`, or true with a note in `message` (read-only) or none.
struct AcsiAttachResult {
    bool attached = false;
    std::string message;
};

// Opens `path` as device `device` (0-7), replacing what was there. A file
// that cannot be written is attached write-protected.
AcsiAttachResult AcsiAttach(AcsiImages& images, int device, const std::string& path);
// Closes device `device`'s image (every write already reached it).
void AcsiDetach(AcsiImages& images, int device);
void AcsiDetachAll(AcsiImages& images);

// The bus reset (the machine's reset line): no command, no interrupt, no
// sense data.
void AcsiReset(AcsiState& s);

// A command byte from the DMA chip; `a1` false starts a new command.
void AcsiCommandByte(AcsiState& s, AcsiImages& images, uint8_t byte, bool a1);
// Data towards the machine in AcsiPhase::DataIn: up to `size` bytes into
// `out`; returns how many (fewer when the command's data ends).
size_t AcsiReadData(AcsiState& s, AcsiImages& images, uint8_t* out, size_t size);
// Data from the machine in AcsiPhase::DataOut: takes up to `size` bytes;
// returns how many. Each full sector is written to the image; the file is
// flushed when the command ends.
size_t AcsiWriteData(AcsiState& s, AcsiImages& images, const uint8_t* in, size_t size);
// The status byte; in AcsiPhase::Status it also ends the command (the bus
// is free and the interrupt drops).
uint8_t AcsiReadStatus(AcsiState& s);
inline bool AcsiInterrupt(const AcsiState& s) { return s.interrupt; }
