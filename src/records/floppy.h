// Records of the floppy controller and its DMA, and of drive A.
#pragma once

#include <cstdint>
#include <vector>

#include "base/fields.h"

enum ImageFormat : int32_t { St = 0, Msa = 1, Dim = 2, Fdi = 3 };
enum ImageLayout : int32_t { SectorArray = 0, DecodedTracks = 1 };

constexpr int32_t ImageBufferSize = 1048576;  // bounds every sector-array image
constexpr int32_t MaxTrackEntries = 180;      // decoded tracks (track x sides + side)
constexpr int32_t SectorBufferBytes = 8192;   // largest sector: size code 6
constexpr int32_t MsaWorkBufferSize = 32768;  // MSA encoding of one track
constexpr int32_t MaxSectorsPerTrack = 16;    // MSA/DIM headers above this are refused
constexpr int32_t WriteTrackBytes = 6250;
constexpr int ImagePathSize = 262;

struct TrackEntry {
    int32_t length;
    int32_t start;  // offset into `data`
};

struct DiskImage {
    const char* errorText;
    bool loaded;
    ImageFormat format;
    ImageLayout layout;
    std::vector<uint8_t> data;
    int32_t size;
    int32_t lastSectorSize;
    int32_t sides;
    int32_t tracks;
    int32_t sectorsPerTrack;
    bool writable;
    bool modified;
    char path[ImagePathSize];
    TrackEntry trackTable[MaxTrackEntries];
    // The last sector read: host word k holds sector bytes 2k (high) and
    // 2k + 1 (low), as emulated RAM stores a 68000 word.
    uint16_t sectorBuffer[SectorBufferBytes / 2];
};

// The generator's state at power-on (FdcState::randomState).
constexpr uint32_t FdcRandomSeed = 1;

enum FdcEventKind : int32_t { FdcNone = 0, CommandDone = 1, MotorOff = 2, NextSector = 3 };

struct FdcState {
    int32_t eventTime;
    int32_t eventKind;
    bool motorOn;
    int32_t track;
    int32_t sector;
    int32_t data;
    int32_t status;
    int32_t finalStatus;
    int32_t stepIn;
    int32_t dmaAddress;
    int32_t dmaWrite;
    int32_t dmaOff;
    int32_t sectorCount;
    int32_t sectorsLeft;
    int32_t pendingDmaAddress;  // -1: none
    int32_t registerSelect;     // 0 status/command, 1 track, 2 sector, 3 data, 4 count
    bool hdcSelected;
    uint32_t randomState;  // the generator of the drive's delays (FdcRandom)
    bool operator==(const FdcState&) const = default;
    // In the order of the "FDC!" chunk, which keeps the sound chip's port A
    // (drive and side select) in the place version 2 gave it.
    template <class V>
    void Fields(V& v) {
        v("eventTime", eventTime);
        v("eventKind", eventKind);
        v("motorOn", motorOn);
        v("track", track);
        v("sector", sector);
        v("data", data);
        v("status", status);
        v("finalStatus", finalStatus);
        v("stepIn", stepIn);
        v("dmaAddress", dmaAddress);
        v("pendingDmaAddress", pendingDmaAddress);
        v("dmaWrite", dmaWrite);
        v("dmaOff", dmaOff);
        v("sectorCount", sectorCount);
        v("sectorsLeft", sectorsLeft);
        v.Since(2);
        v.Outside("soundPortA");
        v.Since(3);
        v("registerSelect", registerSelect);
        v("hdcSelected", hdcSelected);
        v("randomState", randomState);
    }
};

// The controller at power-on: no DMA address waiting, the drive's generator
// at its seed.
constexpr FdcState FdcPowerOnState() {
    FdcState s{};
    s.pendingDmaAddress = -1;
    s.randomState = FdcRandomSeed;
    return s;
}
