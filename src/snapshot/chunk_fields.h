// A record's field list written to and read from a snapshot chunk: every
// scalar as a 32-bit word, byte arrays as their bytes, in the list's order.
// Reading a chunk of an older version stops at the first v.Since(n) newer
// than it and leaves the later fields as the caller set them (their neutral
// values). A byte block is written packed.
#pragma once

#include <bit>
#include <type_traits>

#include "base/fields.h"
#include "snapshot/snapshot.h"

class ChunkWriter : public FieldVisitor<ChunkWriter> {
public:
    explicit ChunkWriter(SnapshotFile& file) : f(file) {}
    template <class T>
    void Scalar(const char*, T& field) {
        WriteInt32(f, static_cast<int32_t>(FieldWord(field)));
    }
    void Bytes(const char*, uint8_t* data, size_t size) { WriteBytes(f, data, size); }
    void Block(const char*, ByteBlock& block) {
        if (!WritePacked(f, block.data, block.size)) f.failed = true;
    }
    void Outside(const char*) { WriteInt32(f, outside); }
    int32_t outside = 0;  // the word written for a v.Outside(name)

private:
    SnapshotFile& f;
};

class ChunkReader : public FieldVisitor<ChunkReader> {
public:
    ChunkReader(SnapshotFile& file, int32_t chunkVersion) : f(file), version(chunkVersion) {}
    void Since(int32_t v) { reading = version >= v; }
    template <class T>
    void Scalar(const char*, T& field) {
        if (!reading) return;
        const int32_t v = ReadInt32(f);
        if constexpr (std::is_same_v<T, bool>) field = v != 0;
        else if constexpr (std::is_same_v<T, float>) field = std::bit_cast<float>(v);
        else field = static_cast<T>(v);
    }
    void Bytes(const char*, uint8_t* data, size_t size) {
        if (reading) ReadBytes(f, data, size);
    }
    // A block is read as saved, up to blockLimit bytes, into the reader's
    // own buffer, which the block then names: the loader checks it before
    // it copies it into place.
    void Block(const char*, ByteBlock& block) {
        if (!reading) return;
        if (!ReadPackedBlock(f, blockBytes, blockLimit)) f.failed = true;
        block = {blockBytes.data(), blockBytes.size()};
    }
    size_t blockLimit = 0;
    std::vector<uint8_t> blockBytes;
    void Outside(const char*) {
        if (reading) outside = ReadInt32(f);
    }
    int32_t outside = 0;  // the word read for a v.Outside(name), when the chunk has it

private:
    SnapshotFile& f;
    int32_t version;
    bool reading = true;
};
