// Read-only streams over a disk image file or one member of a zip archive,
// and the raw Deflate decoder behind compressed members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

// ---------------------------------------------------------------------------
// CRC-32 (reflected polynomial 0xEDB88320) without inversion inside: start
// with 0xFFFFFFFF and compare the result with the inverted stored CRC.
uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, size_t count);

// ---------------------------------------------------------------------------
// Inflater: raw Deflate data fed in chunks of any size.

struct Inflater;
// Receives decoded bytes; returns 0 to go on, nonzero to stop with failure.
using InflaterOutput = int (*)(void* user, const uint8_t* bytes, size_t count);
using InflaterAllocate = void* (*)(size_t size);
using InflaterRelease = void (*)(void* block);

// Null when the allocation fails.
Inflater* InflaterCreate(void* user, InflaterOutput output, InflaterAllocate allocate,
                         InflaterRelease release);
// 0 ok, 1 failed (corrupt data, output refused, or the decoder already failed).
int InflaterFeed(Inflater* inflater, const uint8_t* bytes, size_t count);
// 0 when the data ended exactly after a final block with nothing pending, else
// 1. Releases the decoder either way.
int InflaterFinish(Inflater* inflater);

// ---------------------------------------------------------------------------
// ImageStream

// The 30-byte local header of a zip member, little-endian in the file.
struct ZipLocalHeader {
    uint32_t signature;
    uint16_t versionNeeded;
    uint16_t flags;
    uint16_t method;
    uint16_t modTime;
    uint16_t modDate;
    uint32_t crc32;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
    uint16_t nameLength;
    uint16_t extraLength;
};

constexpr uint32_t ZipMemberSignature = 0x04034B50;
constexpr int64_t InflateToFileSize = 0x40000;  // members this large decode into a temporary file
constexpr size_t MemoryBlockSize = 32768;       // otherwise into memory blocks ...
constexpr size_t MemoryBlockCount = 2048;       // ... of at most 64 MiB
constexpr size_t StreamInputChunk = 8192;

struct ImageStream {
    std::FILE* file = nullptr;  // the archive or plain file
    ZipLocalHeader header{};
    std::unique_ptr<char[]> name;  // member name, null for a plain file
    int64_t headerOffset = 0;
    int64_t dataOffset = 0;
    int64_t compressedSize = 0;
    int64_t uncompressedSize = 0;
    int64_t consumed = 0;  // compressed bytes fed to the decoder
    int64_t produced = 0;  // uncompressed bytes available
    int64_t position = 0;
    uint32_t crc = 0xFFFFFFFF;
    bool error = false;
    std::FILE* temporary = nullptr;                  // decoded bytes of a large member
    std::vector<std::unique_ptr<uint8_t[]>> blocks;  // decoded bytes of a small member
    bool inMemory = false;                           // storage is `blocks`
    Inflater* inflater = nullptr;
    uint8_t input[StreamInputChunk];
};

// Opens path ("rb") and positions on the member whose header starts at
// offset 0, or treats the file as a plain file.
ImageStream* ArchiveOpen(const char* path);
// The current member's name, or null.
const char* ArchiveEntryName(ImageStream* stream);
// Finishes the current member and moves to the next; 0, or -1 when there is
// no further member.
int ArchiveNextEntry(ImageStream* stream);
// A plain path, or archive.zip/member (either separator; member names compare
// without case).
ImageStream* OpenImageFile(const char* path);

// Whole items read.
size_t StreamRead(void* buffer, size_t itemSize, size_t itemCount, ImageStream* stream);
// origin 0 start, 1 current, 2 end; 0 or -1.
int StreamSeek(ImageStream* stream, int64_t offset, int origin);
int64_t StreamTell(ImageStream* stream);
bool StreamIsArchiveMember(const ImageStream* stream);
// Releases everything; returns 1 after a decompression, size or CRC failure.
int StreamClose(ImageStream* stream);
