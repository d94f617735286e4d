// The ACSI bus's machine state: the command in progress, its data and
// status, and each device's sense data (acsi_disk.h works on it).
#pragma once

#include <cstdint>

constexpr int AcsiDevices = 8;
constexpr uint32_t AcsiSectorBytes = 512;

enum class AcsiPhase : uint8_t { Idle, Command, DataIn, DataOut, Status };

// SCSI status bytes and sense keys.
constexpr uint8_t AcsiStatusGood = 0x00;
constexpr uint8_t AcsiStatusCheck = 0x02;
constexpr uint8_t AcsiSenseNone = 0x0;
constexpr uint8_t AcsiSenseMediumError = 0x3;
constexpr uint8_t AcsiSenseIllegalRequest = 0x5;
constexpr uint8_t AcsiSenseDataProtect = 0x7;

// What REQUEST SENSE reports for a device: the error of its last command.
struct AcsiSense {
    uint8_t key;        // sense key (0: no error)
    uint8_t code;       // additional sense code
    uint8_t qualifier;  // its qualifier
    bool infoValid;     // `info` names the block in error
    uint32_t info;
    template <class V>
    void Fields(V& v) {
        v("key", key);
        v("code", code);
        v("qualifier", qualifier);
        v("infoValid", infoValid);
        v("info", info);
    }
};

// The bus and its devices as the machine sees them (machine state): the
// command in progress, its data, its status and each device's sense data.
struct AcsiState {
    AcsiPhase phase;
    uint8_t device;         // device addressed by the command
    bool extended;          // first byte was the extended form's 0x1F
    uint8_t received;       // command bytes received (the extended prefix not counted)
    uint8_t length;         // length of the command block (0: opcode not yet seen)
    uint8_t command[16];    // the command block
    uint8_t status;         // status byte of the command
    bool interrupt;         // the interrupt line (the MFP's GPIP 5, active low there)
    uint32_t block;         // next block of a read or write
    uint32_t blocksLeft;    // blocks still to load (read) or to fill (write)
    uint16_t dataLength;    // bytes in `buffer`
    uint16_t dataPosition;  // next byte of `buffer`
    uint8_t buffer[AcsiSectorBytes];
    AcsiSense sense[AcsiDevices];
    template <class V>
    void Fields(V& v) {
        v("phase", phase);
        v("device", device);
        v("extended", extended);
        v("received", received);
        v("length", length);
        v("command", command);
        v("status", status);
        v("interrupt", interrupt);
        v("block", block);
        v("blocksLeft", blocksLeft);
        v("dataLength", dataLength);
        v("dataPosition", dataPosition);
        v("buffer", buffer);
        v("sense", sense);
    }
};
