#include "snapshot/snapshot.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "bus/memory.h"
#include "hostdrive/host_drive.h"
#include "platform/posix_compat.h"
#include "snapshot/preview.h"
#include "video/renderer.h"

void (*SnapshotLoadedHook)() = nullptr;
SnapshotLoadOptions snapshotLoadOptions;

namespace {

// The chunks in registration order (file order), registered once.
std::vector<SnapshotChunk> registry;

constexpr char ShotTag[4] = {'S', 'H', 'O', 'T'};

bool LzoReady() {
    static const bool ready = lzo_init() == LZO_E_OK;
    return ready;
}

const SnapshotChunk* FindChunk(const char tag[4]) {
    for (const SnapshotChunk& c : registry)
        if (std::memcmp(c.tag, tag, 4) == 0) return &c;
    return nullptr;
}

bool OpenForReading(const std::string& path, SnapshotFile& f) {
    f.file = std::fopen(path.c_str(), "rb");
    if (!f.file) return false;
    if (std::fseek(f.file, 0, SEEK_END) != 0 || (f.size = std::ftell(f.file)) < 0 ||
        std::fseek(f.file, 0, SEEK_SET) != 0) {
        std::fclose(f.file);
        f.file = nullptr;
        return false;
    }
    return true;
}

bool ReadTag(SnapshotFile& f, char tag[4], uint32_t& length) {
    uint8_t header[8];
    if (std::fread(header, 1, 8, f.file) != 8) return false;
    std::memcpy(tag, header, 4);
    length =
        header[4] | (header[5] << 8) | (header[6] << 16) | (static_cast<uint32_t>(header[7]) << 24);
    return true;
}

// Writes every registered chunk in order; false when a saver or a write fails.
bool SaveChunks(SnapshotFile& f) {
    for (const SnapshotChunk& c : registry) {
        WriteBytes(f, c.tag, 4);
        WriteInt32(f, 0);
        const long start = std::ftell(f.file);
        if (!c.saver(f) || f.failed) return false;
        const long end = std::ftell(f.file);
        if (start < 0 || end < start || std::fseek(f.file, start - 4, SEEK_SET) != 0) return false;
        WriteInt32(f, static_cast<int32_t>(end - start));
        if (std::fseek(f.file, end, SEEK_SET) != 0 || f.failed) return false;
    }
    return !f.failed;
}

// Working buffers of the packed blocks and the machine copy of a load, kept
// from one snapshot to the next: a machine's worth of fresh memory for every
// save and load would cost more than the packing itself.
uint8_t* Scratch(std::vector<uint8_t>& buffer, size_t size) {
    if (buffer.size() < size) buffer.resize(size);
    return buffer.data();
}
std::vector<uint8_t> packScratch, workScratch, rawScratch, backupScratch;

// Writes every registered chunk into the first `used` bytes of `out`,
// reusing its storage: the bytes go straight into a buffer sized for a whole
// machine, grown and written again in the rare case they do not fit (a very
// long path). `out` keeps its larger size, so that the next save finds its
// room ready.
bool SaveChunksToMemory(std::vector<uint8_t>& out, size_t& used) {
    const size_t ram = size_t{machine.ramTop} + 1;
    size_t room = std::max(out.size(), ram + ram / 16 + 2 * sizeof previews.slot + 0x10000);
    for (int attempt = 0; attempt < 8; ++attempt, room *= 2) {
        if (out.size() < room) out.resize(room);
        SnapshotFile f;
        f.file = fmemopen(out.data(), out.size(), "w");
        if (!f.file) return false;
        const bool ok = SaveChunks(f) && std::fflush(f.file) == 0;
        const long end = std::ftell(f.file);
        std::fclose(f.file);
        if (ok && end >= 0 && static_cast<size_t>(end) < out.size()) {
            used = static_cast<size_t>(end);
            return true;
        }
    }
    return false;
}

class MachineCopy;
bool LoadChunks(SnapshotFile& f, MachineCopy* backup);

// The whole machine saved into memory and loaded back from there.
class MachineCopy {
public:
    bool taken = false;

    MachineCopy() = default;
    MachineCopy(const MachineCopy&) = delete;
    MachineCopy& operator=(const MachineCopy&) = delete;

    bool Take() {
        std::memcpy(preview.get(), previews.slot, sizeof previews.slot);
        taken = SaveChunksToMemory(bytes, used);
        return taken;
    }
    ~MachineCopy() { backupScratch = std::move(bytes); }

    void Restore() {
        SnapshotFile f;
        f.file = fmemopen(bytes.data(), used, "rb");
        if (f.file) {
            f.size = static_cast<long>(used);
            LoadChunks(f, nullptr);
            std::fclose(f.file);
        }
        std::memcpy(previews.slot, preview.get(), sizeof previews.slot);
    }

private:
    std::vector<uint8_t> bytes = std::move(backupScratch);
    size_t used = 0;
    std::unique_ptr<uint16_t[]> preview{new uint16_t[PreviewPixels]};
};

// Applies the chunks in file order. Fails on a tag without an entry, a
// chunk its loader refuses, a file cut short or a chunk whose length
// differs from what its loader read. With a backup, the machine is copied
// there before the first loader runs.
bool LoadChunks(SnapshotFile& f, MachineCopy* backup) {
    for (;;) {
        char tag[4];
        uint32_t length;
        uint8_t probe;
        if (std::fread(&probe, 1, 1, f.file) != 1) return true;  // the end, between chunks
        if (std::ungetc(probe, f.file) == EOF || !ReadTag(f, tag, length)) return false;
        const SnapshotChunk* c = FindChunk(tag);
        if (!c) return false;
        const long start = std::ftell(f.file);
        if (start < 0 || length > static_cast<uint64_t>(f.size - start)) return false;
        if (backup && !backup->taken && !backup->Take()) return false;
        f.failed = false;
        if (!c->loader(f) || f.failed) return false;
        if (std::ftell(f.file) != start + static_cast<long>(length)) return false;
    }
}

}  // namespace

void SnapshotRegister(const char tag[4], ChunkLoader loader, ChunkSaver saver) {
    SnapshotChunk c{};
    std::memcpy(c.tag, tag, 4);
    c.loader = loader;
    c.saver = saver;
    registry.push_back(c);
}

void SnapshotClearRegistry() { registry.clear(); }

const std::vector<SnapshotChunk>& SnapshotChunks() { return registry; }

bool SnapshotSave(const std::string& path) {
    const std::filesystem::path target(path);
    std::filesystem::path temp = target;
    temp += ".tmp";
    SnapshotFile f;
    f.file = std::fopen(temp.string().c_str(), "wb+");
    if (!f.file) return false;
    bool ok = SaveChunks(f);
    ok = ok && std::fflush(f.file) == 0;
    ok = (std::fclose(f.file) == 0) && ok;
    std::error_code ec;
    if (ok) std::filesystem::rename(temp, target, ec);
    if (!ok || ec) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

namespace {

// Loads an open snapshot and closes it. The running machine is kept in
// memory first, so that a load that fails part-way can put every chunk back
// as it was.
bool LoadOpenFile(SnapshotFile& f) {
    MachineCopy backup;
    const bool ok = LoadChunks(f, &backup);
    if (ok) {
        // The frame about to run draws from the restored machine's screen.
        TakeScreenCopy();
        // Files open on the host drive belonged to the machine just replaced:
        // they close, and the restored programs get "invalid handle" for theirs.
        HostDriveMachineReplaced();
        if (SnapshotLoadedHook) SnapshotLoadedHook();
    }
    std::fclose(f.file);
    if (!ok && backup.taken) backup.Restore();
    return ok;
}

}  // namespace

bool SnapshotLoad(const std::string& path) {
    SnapshotFile f;
    if (!OpenForReading(path, f)) return false;
    return LoadOpenFile(f);
}

bool SnapshotSaveBuffer(std::vector<uint8_t>& out) {
    size_t used = 0;
    if (!SaveChunksToMemory(out, used)) {
        out.clear();
        return false;
    }
    out.resize(used);
    return true;
}

bool SnapshotLoadBuffer(const uint8_t* data, size_t size) {
    if (!data || size == 0) return false;
    SnapshotFile f;
    // Read only: the stream never writes into the caller's bytes.
    f.file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f.file) return false;
    f.size = static_cast<long>(size);
    return LoadOpenFile(f);
}

bool SnapshotReadPreview(const std::string& path) {
    SnapshotFile f;
    if (!OpenForReading(path, f)) return false;
    bool found = false;
    for (;;) {
        char tag[4];
        uint32_t length;
        if (!ReadTag(f, tag, length)) break;
        if (std::memcmp(tag, ShotTag, 4) == 0) {
            const SnapshotChunk* c = FindChunk(tag);
            found = c && c->loader(f) && !f.failed;
            break;
        }
        const long here = std::ftell(f.file);
        if (here < 0 || length > static_cast<uint64_t>(f.size - here)) break;
        if (std::fseek(f.file, static_cast<long>(length), SEEK_CUR) != 0) break;
    }
    std::fclose(f.file);
    return found;
}

void WriteBytes(SnapshotFile& f, const void* data, size_t size) {
    if (size && std::fwrite(data, 1, size, f.file) != size) f.failed = true;
}

bool ReadBytes(SnapshotFile& f, void* data, size_t size) {
    if (f.failed) {
        std::memset(data, 0, size);
        return false;
    }
    if (size && std::fread(data, 1, size, f.file) != size) {
        f.failed = true;
        std::memset(data, 0, size);
        return false;
    }
    return true;
}

void WriteInt32(SnapshotFile& f, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    WriteBytes(f, b, 4);
}

int32_t ReadInt32(SnapshotFile& f) {
    uint8_t b[4];
    if (!ReadBytes(f, b, 4)) return 0;
    return static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) |
                                (static_cast<uint32_t>(b[3]) << 24));
}

void WriteText(SnapshotFile& f, const std::string& text) {
    WriteInt32(f, static_cast<int32_t>(text.size() + 1));
    WriteBytes(f, text.c_str(), text.size() + 1);
}

bool ReadText(SnapshotFile& f, std::string* text, size_t capacity) {
    const int32_t n = ReadInt32(f);
    if (f.failed) return false;
    const long here = std::ftell(f.file);
    if (n < 0 || here < 0 || n > f.size - here) {
        f.failed = true;
        return false;
    }
    std::string bytes(static_cast<size_t>(n), '\0');
    if (!ReadBytes(f, bytes.data(), bytes.size())) return false;
    if (text) {
        const size_t end = bytes.find('\0');
        std::string value = bytes.substr(0, end);
        if (capacity > 0 && value.size() > capacity - 1) value.resize(capacity - 1);
        *text = value;
    }
    return true;
}

bool WritePacked(SnapshotFile& f, const void* data, size_t size) {
    if (!LzoReady()) return false;
    uint8_t* packed = Scratch(packScratch, size + size / 16 + 64 + 3);
    uint8_t* work = Scratch(workScratch, LZO1X_1_MEM_COMPRESS);
    lzo_uint packedSize = 0;
    if (lzo1x_1_compress(static_cast<const uint8_t*>(data), size, packed, &packedSize, work) !=
        LZO_E_OK)
        return false;
    WriteInt32(f, static_cast<int32_t>(size));
    WriteInt32(f, static_cast<int32_t>(packedSize));
    WriteBytes(f, packed, packedSize);
    return !f.failed;
}

namespace {

// Reads a packed block and unpacks it aside when its raw size is accepted;
// the unpacked bytes are in rawScratch. -1 on failure, else the raw size.
long UnpackBlock(SnapshotFile& f, size_t least, size_t most) {
    const int32_t rawSize = ReadInt32(f);
    const int32_t packedSize = ReadInt32(f);
    if (f.failed || !LzoReady()) return -1;
    const long here = std::ftell(f.file);
    if (packedSize < 0 || here < 0 || packedSize > f.size - here) {
        f.failed = true;
        return -1;
    }
    uint8_t* packed = Scratch(packScratch, static_cast<size_t>(packedSize) + 1);
    if (!ReadBytes(f, packed, static_cast<size_t>(packedSize))) return -1;
    // The stream is read in any case so that the next chunk starts where it
    // should; a wrong size is a failure of this chunk only.
    if (rawSize < 0 || static_cast<size_t>(rawSize) < least || static_cast<size_t>(rawSize) > most)
        return -1;
    const size_t capacity = static_cast<size_t>(rawSize);
    // Unpack aside so that a damaged block leaves the destination untouched.
    Scratch(rawScratch, capacity ? capacity : 1);
    lzo_uint outSize = capacity;
    const int r = lzo1x_decompress_safe(packed, static_cast<lzo_uint>(packedSize),
                                        rawScratch.data(), &outSize, nullptr);
    if (r != LZO_E_OK || outSize != capacity) return -1;
    return rawSize;
}

}  // namespace

bool ReadPacked(SnapshotFile& f, void* destination, size_t capacity) {
    if (UnpackBlock(f, capacity, capacity) < 0) return false;
    std::memcpy(destination, rawScratch.data(), capacity);
    return true;
}

bool ReadPackedBlock(SnapshotFile& f, std::vector<uint8_t>& out, size_t most) {
    const long size = UnpackBlock(f, 0, most);
    if (size < 0) return false;
    out.assign(rawScratch.begin(), rawScratch.begin() + size);
    return true;
}
