// The floppy in drive A: image identification, loading (plain sector dumps,
// MSA, DIM, FDI), sector access for the controller, formatting, and the
// write-back of changed images.
#pragma once

#include <cstdint>
#include <vector>

#include "records/machine.h"

struct DiskImageInfo {
    int32_t sides;
    int32_t tracks;
    int32_t sectorsPerTrack;
    int32_t fileSize;
    float fillPercent;
    bool writable;
    ImageFormat format;
};

// Start-of-program state: nothing loaded.
void DiskImagePowerOn();

bool IdentifyImage(const char* path, DiskImageInfo& info);
bool LoadImage(const char* path);
// An empty or one-character path only ejects.
bool InsertImage(const char* path);
// The same for a disk the user chose: one that cannot be read leaves the disk
// already in the drive (or none) as it was.
bool SwapInImage(const char* path);
void EjectImage();
// Writes a modified writable image back to its file (through a temporary
// file in the same folder and a rename, so a failure leaves the old file).
bool FlushImage();

// Found: the bytes are in sectorBuffer and their count in lastSectorSize.
bool ReadSector(int32_t track, int32_t side, int32_t sector);
// source: emulated RAM address of the 512 bytes (taken modulo the RAM area).
bool WriteSector(int32_t track, int32_t side, int32_t sector, uint32_t source);
// source: emulated RAM address of the 6250 bytes of Write Track data.
void FormatTrack(int32_t track, int32_t side, uint32_t source);
// Stores the sectors of Write Track data; returns the highest sector number
// (1-11) seen in its ID fields.
int32_t ScanTrackSectors(uint32_t source, int32_t track, int32_t side);

// MSA run-length encoding of one track of `length` bytes into out (room for
// MsaWorkBufferSize bytes); returns the encoded length, or -1 when it does
// not fit.
int32_t MsaEncodeTrack(const uint8_t* track, int32_t length, uint8_t* out);
// Decodes an MSA file held in `file` into a sector array of
// tracks x sides x sectorsPerTrack sectors; false when the data ends early.
bool MsaDecode(const uint8_t* file, int32_t fileLength, int32_t tracks, int32_t sides,
               int32_t sectorsPerTrack, std::vector<uint8_t>& out);
