#include "floppy/image_stream.h"

#include <zlib.h>

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>

// ---------------------------------------------------------------------------
// CRC-32

uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, size_t count) {
    // zlib's crc32 inverts on entry and exit; this one keeps the running value.
    uLong c = ~crc & 0xFFFFFFFFu;
    while (count > 0) {
        const uInt step = count > 0x40000000u ? 0x40000000u : static_cast<uInt>(count);
        c = crc32(c, bytes, step);
        bytes += step;
        count -= step;
    }
    return ~static_cast<uint32_t>(c);
}

// ---------------------------------------------------------------------------
// Inflater over zlib's raw inflate

namespace {

constexpr uint32_t InflaterMarker = 0xABCDABCD;
constexpr size_t InflaterWindow = 32768;

}  // namespace

struct Inflater {
    uint32_t markerStart;
    void* user;
    InflaterOutput output;
    InflaterRelease release;
    z_stream z;
    bool failed;
    bool ended;       // the final block is complete
    bool extraInput;  // bytes arrived after the final block
    uint8_t out[InflaterWindow];
    uint32_t markerEnd;
};

namespace {

bool InflaterValid(const Inflater* f) {
    return f && f->markerStart == InflaterMarker && f->markerEnd == InflaterMarker;
}

}  // namespace

Inflater* InflaterCreate(void* user, InflaterOutput output, InflaterAllocate allocate,
                         InflaterRelease release) {
    if (!output || !allocate || !release) return nullptr;
    void* block = allocate(sizeof(Inflater));
    if (!block) return nullptr;
    Inflater* f = new (block) Inflater;
    f->markerStart = InflaterMarker;
    f->markerEnd = InflaterMarker;
    f->user = user;
    f->output = output;
    f->release = release;
    f->failed = false;
    f->ended = false;
    f->extraInput = false;
    std::memset(&f->z, 0, sizeof f->z);
    if (inflateInit2(&f->z, -MAX_WBITS) != Z_OK) {
        f->~Inflater();
        release(block);
        return nullptr;
    }
    return f;
}

int InflaterFeed(Inflater* f, const uint8_t* bytes, size_t count) {
    if (!InflaterValid(f) || f->failed) return 1;
    if (count == 0) return 0;
    if (f->ended) {
        f->extraInput = true;
        return 0;
    }
    while (count > 0) {
        const uInt chunk = count > 0x10000 ? 0x10000 : static_cast<uInt>(count);
        f->z.next_in = const_cast<Bytef*>(bytes);
        f->z.avail_in = chunk;
        bytes += chunk;
        count -= chunk;
        for (;;) {
            f->z.next_out = f->out;
            f->z.avail_out = sizeof f->out;
            const int r = inflate(&f->z, Z_NO_FLUSH);
            const size_t got = sizeof f->out - f->z.avail_out;
            if (got > 0 && f->output(f->user, f->out, got) != 0) {
                f->failed = true;
                return 1;
            }
            if (r == Z_STREAM_END) {
                f->ended = true;
                break;
            }
            if (r == Z_BUF_ERROR && f->z.avail_in == 0) break;  // needs the next chunk
            if (r != Z_OK) {
                f->failed = true;
                return 1;
            }
            // Stop once the chunk is used up and nothing waits inside the decoder.
            if (f->z.avail_in == 0 && f->z.avail_out != 0) break;
        }
        if (f->ended && (f->z.avail_in > 0 || count > 0)) f->extraInput = true;
        if (f->ended) break;
    }
    return 0;
}

int InflaterFinish(Inflater* f) {
    if (!InflaterValid(f)) return 1;
    const int result = (f->failed || !f->ended || f->extraInput) ? 1 : 0;
    inflateEnd(&f->z);
    const InflaterRelease release = f->release;
    f->markerStart = f->markerEnd = 0;
    f->~Inflater();
    release(f);
    return result;
}

// ---------------------------------------------------------------------------
// ImageStream

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void* AllocateBlock(size_t size) { return ::operator new(size, std::nothrow); }
void ReleaseBlock(void* block) { ::operator delete(block); }

bool SeekFile(std::FILE* f, int64_t offset) {
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

int64_t FileLength(std::FILE* f) {
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    return static_cast<int64_t>(ftello(f));
}

// The Inflater's output step: bytes go to the temporary file or the memory
// blocks, never past the declared size.
int StoreOutput(void* user, const uint8_t* bytes, size_t count) {
    ImageStream* s = static_cast<ImageStream*>(user);
    const int64_t n = static_cast<int64_t>(count);
    if (s->produced + n > s->uncompressedSize) return 1;
    s->crc = Crc32Update(s->crc, bytes, count);
    if (s->temporary) {
        if (!SeekFile(s->temporary, s->produced) ||
            std::fwrite(bytes, 1, count, s->temporary) != count) {
            return 1;
        }
    } else {
        if (s->produced + n > static_cast<int64_t>(MemoryBlockSize * MemoryBlockCount)) return 1;
        size_t done = 0;
        while (done < count) {
            const int64_t at = s->produced + static_cast<int64_t>(done);
            const size_t block = static_cast<size_t>(at / MemoryBlockSize);
            const size_t offset = static_cast<size_t>(at % MemoryBlockSize);
            if (block >= s->blocks.size()) s->blocks.resize(block + 1);
            if (!s->blocks[block]) {
                s->blocks[block].reset(new (std::nothrow) uint8_t[MemoryBlockSize]);
                if (!s->blocks[block]) return 1;
            }
            const size_t step = std::min(count - done, MemoryBlockSize - offset);
            std::memcpy(s->blocks[block].get() + offset, bytes + done, step);
            done += step;
        }
    }
    s->produced += n;
    return 0;
}

// Ends the current member: decoder finished, CRC compared, storage released.
void FinishMember(ImageStream* s) {
    if (s->inflater) {
        if (InflaterFinish(s->inflater) != 0) s->error = true;
        s->inflater = nullptr;
        if (s->consumed >= s->compressedSize && ~s->crc != s->header.crc32) s->error = true;
    }
    if (s->temporary) {
        std::fclose(s->temporary);
        s->temporary = nullptr;
    }
    s->blocks.clear();
    s->inMemory = false;
    s->name.reset();
}

// Positions the stream on the member whose local header starts at h.
void PositionOn(ImageStream* s, int64_t h) {
    s->name.reset();
    s->consumed = s->produced = s->position = 0;
    s->crc = 0xFFFFFFFF;
    s->error = false;
    s->headerOffset = h;
    s->header = ZipLocalHeader{};
    uint8_t raw[30];
    if (SeekFile(s->file, h) && std::fread(raw, 1, sizeof raw, s->file) == sizeof raw) {
        s->header.signature = Le32(raw);
        s->header.versionNeeded = Le16(raw + 4);
        s->header.flags = Le16(raw + 6);
        s->header.method = Le16(raw + 8);
        s->header.modTime = Le16(raw + 10);
        s->header.modDate = Le16(raw + 12);
        s->header.crc32 = Le32(raw + 14);
        s->header.compressedSize = Le32(raw + 18);
        s->header.uncompressedSize = Le32(raw + 22);
        s->header.nameLength = Le16(raw + 26);
        s->header.extraLength = Le16(raw + 28);
    }
    if (s->header.signature != ZipMemberSignature) {
        s->header.signature = 0;
        if (h == 0) {
            const int64_t length = FileLength(s->file);
            if (length < 0) s->error = true;
            s->dataOffset = 0;
            s->compressedSize = s->uncompressedSize = s->produced = length < 0 ? 0 : length;
        } else {
            s->error = true;
        }
        return;
    }
    const ZipLocalHeader& z = s->header;
    if (z.nameLength != 0) {
        s->name.reset(new char[z.nameLength + 1]);
        if (!SeekFile(s->file, h + 30) ||
            std::fread(s->name.get(), 1, z.nameLength, s->file) != z.nameLength) {
            s->name.reset();
            s->error = true;
        } else {
            s->name[z.nameLength] = '\0';
        }
    }
    s->dataOffset = h + 30 + z.nameLength + z.extraLength;
    s->compressedSize = z.compressedSize;
    s->uncompressedSize = z.uncompressedSize;
    if (z.flags & 1) s->error = true;  // encrypted
    if (z.method == 8) {
        if (s->uncompressedSize >= InflateToFileSize) s->temporary = std::tmpfile();
        s->inMemory = s->temporary == nullptr;
        s->inflater = InflaterCreate(s, StoreOutput, AllocateBlock, ReleaseBlock);
        if (!s->inflater) s->error = true;
    } else if (z.method == 0) {
        s->produced = s->uncompressedSize;
    } else {
        s->error = true;
    }
}

// Decodes until `target` bytes are available.
bool Produce(ImageStream* s, int64_t target) {
    while (s->produced < target && !s->error) {
        if (!s->inflater) return false;
        const int64_t left = s->compressedSize - s->consumed;
        if (left <= 0) return false;
        const size_t step = static_cast<size_t>(std::min<int64_t>(StreamInputChunk, left));
        if (!SeekFile(s->file, s->dataOffset + s->consumed) ||
            std::fread(s->input, 1, step, s->file) != step) {
            s->error = true;  // the archive ends inside the member's data
            return false;
        }
        s->consumed += static_cast<int64_t>(step);
        if (InflaterFeed(s->inflater, s->input, step) != 0) {
            s->error = true;
            return false;
        }
    }
    return s->produced >= target;
}

bool CopyOut(ImageStream* s, uint8_t* out, int64_t n) {
    if (s->inMemory) {
        int64_t done = 0;
        while (done < n) {
            const int64_t at = s->position + done;
            const size_t block = static_cast<size_t>(at / MemoryBlockSize);
            const size_t offset = static_cast<size_t>(at % MemoryBlockSize);
            if (block >= MemoryBlockCount || block >= s->blocks.size() || !s->blocks[block])
                return false;
            const int64_t step = std::min<int64_t>(n - done, MemoryBlockSize - offset);
            std::memcpy(out + done, s->blocks[block].get() + offset, static_cast<size_t>(step));
            done += step;
        }
        return true;
    }
    std::FILE* f = s->temporary ? s->temporary : s->file;
    const int64_t base = s->temporary ? 0 : s->dataOffset;
    return SeekFile(f, base + s->position) &&
           std::fread(out, 1, static_cast<size_t>(n), f) == static_cast<size_t>(n);
}

bool EndsWithZip(const std::string& folder) {
    if (folder.size() < 4) return false;
    const std::string tail = folder.substr(folder.size() - 4);
    return strcasecmp(tail.c_str(), ".zip") == 0;
}

}  // namespace

ImageStream* ArchiveOpen(const char* path) {
    if (!path) return nullptr;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return nullptr;
    ImageStream* s = new (std::nothrow) ImageStream;
    if (!s) {
        std::fclose(f);
        return nullptr;
    }
    s->file = f;
    PositionOn(s, 0);
    return s;
}

const char* ArchiveEntryName(ImageStream* s) { return s ? s->name.get() : nullptr; }

int ArchiveNextEntry(ImageStream* s) {
    if (!s) return -1;
    FinishMember(s);
    PositionOn(s, s->dataOffset + s->compressedSize);
    return s->name ? 0 : -1;
}

ImageStream* OpenImageFile(const char* path) {
    if (!path) return nullptr;
    const std::string full = path;
    const size_t cut = full.find_last_of("/\\");
    if (cut == std::string::npos) return ArchiveOpen(path);
    const std::string folder = full.substr(0, cut);  // without its final separator
    const std::string member = full.substr(cut + 1);
    if (!EndsWithZip(folder)) return ArchiveOpen(path);
    ImageStream* s = ArchiveOpen(folder.c_str());
    if (!s) return nullptr;
    for (;;) {
        const char* name = ArchiveEntryName(s);
        if (name && strcasecmp(name, member.c_str()) == 0) return s;
        if (ArchiveNextEntry(s) != 0) {
            StreamClose(s);
            return nullptr;
        }
    }
}

size_t StreamRead(void* buffer, size_t itemSize, size_t itemCount, ImageStream* s) {
    if (!s || !buffer || s->error || itemSize == 0) return 0;
    if (itemCount > static_cast<size_t>(INT64_MAX) / itemSize) return 0;
    int64_t n = static_cast<int64_t>(itemSize * itemCount);
    n = std::min(n, s->uncompressedSize - s->position);
    if (n <= 0) return 0;
    n -= n % static_cast<int64_t>(itemSize);
    if (n <= 0) return 0;
    if (!Produce(s, s->position + n)) return 0;
    if (!CopyOut(s, static_cast<uint8_t*>(buffer), n)) return 0;
    s->position += n;
    return static_cast<size_t>(n) / itemSize;
}

int StreamSeek(ImageStream* s, int64_t offset, int origin) {
    if (!s || s->error) return -1;
    int64_t target;
    switch (origin) {
        case 0:
            target = offset;
            break;
        case 1:
            target = s->position + offset;
            break;
        case 2:
            target = s->uncompressedSize + offset;
            break;
        default:
            return -1;
    }
    if (target < 0 || target > s->uncompressedSize) return -1;
    s->position = target;
    return 0;
}

int64_t StreamTell(ImageStream* s) {
    if (!s || s->error) return -1;
    return s->position;
}

bool StreamIsArchiveMember(const ImageStream* s) {
    return s && s->header.signature == ZipMemberSignature;
}

int StreamClose(ImageStream* s) {
    if (!s) return 1;
    FinishMember(s);
    const int result = s->error ? 1 : 0;
    if (s->file) std::fclose(s->file);
    delete s;
    return result;
}
