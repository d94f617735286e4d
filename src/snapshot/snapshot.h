// Snapshot files: a flat sequence of chunks (tag, length, payload) written
// and read by the chunk owners' savers and loaders, in registration order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// An open snapshot file. Every read checks that the bytes exist; the first
// short read marks the file failed and later reads return zeros.
struct SnapshotFile {
    std::FILE* file = nullptr;
    bool failed = false;
    long size = 0;  // file length, for bounds checks of packed blocks
};

using ChunkLoader = bool (*)(SnapshotFile& f);
using ChunkSaver = bool (*)(SnapshotFile& f);

struct SnapshotChunk {
    char tag[4];
    ChunkLoader loader;
    ChunkSaver saver;
};

// The chunks registered, in file order.
const std::vector<SnapshotChunk>& SnapshotChunks();

void SnapshotRegister(const char tag[4], ChunkLoader loader, ChunkSaver saver);
void SnapshotClearRegistry();

// Writes every chunk in registration order into a temporary file beside
// path, renamed over path only when every saver succeeded.
bool SnapshotSave(const std::string& path);
// Applies the chunks in file order; false for a missing file or a tag
// without an entry (earlier chunks stay applied).
bool SnapshotLoad(const std::string& path);
// The same to and from memory: the bytes a file would hold. A load that
// fails part-way leaves the machine as it was, as a file's does.
bool SnapshotSaveBuffer(std::vector<uint8_t>& out);
bool SnapshotLoadBuffer(const uint8_t* data, size_t size);
// Called after every load that replaced the machine (the shell's settings
// follow the snapshot's monitor and disk); null for none.
extern void (*SnapshotLoadedHook)();  // hook: the settings sit above the board
// How a load treats the disk a snapshot names; set by the caller around its
// loads, not machine state.
struct SnapshotLoadOptions {
    // Set while rewind loads its own states: a drive A image of the same
    // path stays in the drive as it is (no write-back, no reading it again).
    bool keepsSameDisk = false;
    // Cleared where a loaded snapshot must not open the disk it names (the
    // fuzz targets: a fuzzed path could name any file, and a disk is
    // written back).
    bool insertsDisks = true;
};
extern SnapshotLoadOptions snapshotLoadOptions;  // set by the caller around its loads
// Finds a "SHOT" chunk anywhere in the file and loads it.
bool SnapshotReadPreview(const std::string& path);

// Payload encodings.
void WriteInt32(SnapshotFile& f, int32_t value);
int32_t ReadInt32(SnapshotFile& f);
void WriteBytes(SnapshotFile& f, const void* data, size_t size);
bool ReadBytes(SnapshotFile& f, void* data, size_t size);
void WriteText(SnapshotFile& f, const std::string& text);
// Reads a text, cut to capacity - 1 characters; with capacity 0 the text is
// skipped.
bool ReadText(SnapshotFile& f, std::string* text, size_t capacity);
// LZO1X-1 packed block: raw size, packed size, packed bytes.
bool WritePacked(SnapshotFile& f, const void* data, size_t size);
// Unpacks into destination; succeeds only when the raw size equals capacity
// and the stream unpacks to exactly that many bytes. Never writes past
// capacity.
bool ReadPacked(SnapshotFile& f, void* destination, size_t capacity);
// A packed block of any size up to `most` bytes, unpacked into `out`; false
// (out unchanged) otherwise. The stream is read in any case.
bool ReadPackedBlock(SnapshotFile& f, std::vector<uint8_t>& out, size_t most);
