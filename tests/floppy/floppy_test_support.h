// Fixtures of the floppy tests: temporary folders, small disk images and zip
// archives built in memory.
#pragma once

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "floppy/disk_image.h"

namespace floppy_test {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavro-floppy-XXXXXX");
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    std::string File(const std::string& name) const { return (path / name).string(); }
    std::filesystem::path path;
};

inline bool WriteFile(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

inline Bytes ReadFile(const std::string& path) {
    Bytes out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
    return out;
}

// The byte at offset i of sector s (1-based) of side h of track t in the
// test images: varied, with runs, so that MSA has something to pack.
inline uint8_t PatternByte(int t, int h, int s, int i) {
    if (i < 64) return 0xE5;                      // a run of the MSA marker byte
    if (i < 128) return static_cast<uint8_t>(t);  // a run of another value
    return static_cast<uint8_t>(i * 7 + t * 13 + h * 29 + s * 3);
}

// A plain sector dump in track, side, sector order.
inline Bytes SectorDump(int tracks, int sides, int spt) {
    Bytes out;
    out.reserve(static_cast<size_t>(tracks) * sides * spt * 512);
    for (int t = 0; t < tracks; ++t)
        for (int h = 0; h < sides; ++h)
            for (int s = 1; s <= spt; ++s)
                for (int i = 0; i < 512; ++i) out.push_back(PatternByte(t, h, s, i));
    return out;
}

// Writes the geometry words of a boot sector (sectors per track, sides,
// total sectors) into the first sector of an image.
inline void SetBootGeometry(Bytes& image, int spt, int sides, int total) {
    std::memset(image.data(), 0, 512);
    image[0x13] = static_cast<uint8_t>(total);
    image[0x14] = static_cast<uint8_t>(total >> 8);
    image[0x18] = static_cast<uint8_t>(spt);
    image[0x1A] = static_cast<uint8_t>(sides);
}

// A sector dump whose boot sector states its geometry (the size rule alone
// would take 80 x 2 x 9 for 72 x 2 x 10).
inline Bytes DumpWithBootSector(int tracks, int sides, int spt) {
    Bytes out = SectorDump(tracks, sides, spt);
    SetBootGeometry(out, spt, sides, tracks * sides * spt);
    return out;
}

// A DIM file: the 32-byte header, then the sectors.
inline Bytes DimImage(int tracks, int sides, int spt) {
    Bytes dim(32, 0);
    dim[0] = dim[1] = 0x42;
    dim[8] = static_cast<uint8_t>(spt);
    dim[12] = static_cast<uint8_t>(tracks - 1);
    dim[14] = static_cast<uint8_t>(sides);
    const Bytes dump = SectorDump(tracks, sides, spt);
    dim.insert(dim.end(), dump.begin(), dump.end());
    return dim;
}

// Sector (t, h, s) of drive A as bytes, read through ReadSector; empty when
// it is not found.
inline Bytes DriveSector(int t, int h, int s) {
    Bytes out;
    if (!ReadSector(t, h, s)) return out;
    for (int i = 0; i < machine.driveA.lastSectorSize; ++i) {
        const uint16_t w = machine.driveA.sectorBuffer[i / 2];
        out.push_back(static_cast<uint8_t>(i & 1 ? w : w >> 8));
    }
    return out;
}

inline void PutBe16(Bytes& out, int v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

inline Bytes MsaHeader(int spt, int sides, int firstTrack, int lastTrack) {
    Bytes out = {0x0E, 0x0F};
    PutBe16(out, spt);
    PutBe16(out, sides - 1);
    PutBe16(out, firstTrack);
    PutBe16(out, lastTrack);
    return out;
}

// An MSA file with every track stored uncompressed.
inline Bytes RawMsa(const Bytes& dump, int tracks, int sides, int spt) {
    Bytes out = MsaHeader(spt, sides, 0, tracks - 1);
    const size_t t = static_cast<size_t>(spt) * 512;
    for (size_t block = 0; block < static_cast<size_t>(tracks * sides); ++block) {
        PutBe16(out, static_cast<int>(t));
        out.insert(out.end(), dump.begin() + block * t, dump.begin() + (block + 1) * t);
    }
    return out;
}

inline void PutLe16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutLe32(Bytes& out, uint32_t v) {
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

inline Bytes RawDeflate(const Bytes& data) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct ZipMember {
    std::string name;
    Bytes data;
    uint16_t method = 8;  // 0 stored, 8 Deflate
    uint16_t flags = 0;
    bool badCrc = false;
};

// Local headers and data only: the reader never looks at a central directory.
inline Bytes BuildZip(const std::vector<ZipMember>& members) {
    Bytes out;
    for (const ZipMember& m : members) {
        const Bytes packed = m.method == 8 ? RawDeflate(m.data) : m.data;
        uint32_t crc =
            static_cast<uint32_t>(crc32(0, m.data.data(), static_cast<uInt>(m.data.size())));
        if (m.badCrc) crc ^= 0x00010000;
        PutLe32(out, 0x04034B50);
        PutLe16(out, 20);
        PutLe16(out, m.flags);
        PutLe16(out, m.method);
        PutLe16(out, 0);
        PutLe16(out, 0);
        PutLe32(out, crc);
        PutLe32(out, static_cast<uint32_t>(packed.size()));
        PutLe32(out, static_cast<uint32_t>(m.data.size()));
        PutLe16(out, static_cast<uint32_t>(m.name.size()));
        PutLe16(out, 0);
        out.insert(out.end(), m.name.begin(), m.name.end());
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

// Deterministic bytes that do not compress.
inline Bytes NoiseBytes(size_t n, uint32_t seed) {
    Bytes out(n);
    uint32_t x = seed | 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return out;
}

// An FDI file: the header, one descriptor (type, size in 256-byte units) per
// track and side, then each track's data padded to its size.
struct FdiTrack {
    uint8_t type;
    Bytes data;
};
inline Bytes BuildFdi(int tracks, int sides, const std::vector<FdiTrack>& trackList) {
    Bytes out(0x200, 0);
    std::memcpy(out.data(), "Formatted Disk Image file", 25);
    out[0x8E] = static_cast<uint8_t>((tracks - 1) >> 8);
    out[0x8F] = static_cast<uint8_t>(tracks - 1);
    out[0x90] = static_cast<uint8_t>(sides - 1);
    size_t d = 0x98;
    for (const FdiTrack& t : trackList) {
        const size_t units = (t.data.size() + 255) / 256;
        out[d] = t.type;
        out[d + 1] = static_cast<uint8_t>(units);
        d += 2;
    }
    for (const FdiTrack& t : trackList) {
        Bytes block = t.data;
        block.resize((t.data.size() + 255) / 256 * 256, 0);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// An MSA file whose tracks are run-length encoded.
inline Bytes PackedMsa(int tracks, int sides, int spt) {
    const Bytes dump = SectorDump(tracks, sides, spt);
    Bytes out = MsaHeader(spt, sides, 0, tracks - 1);
    const int t = spt * 512;
    uint8_t work[MsaWorkBufferSize];
    for (int block = 0; block < tracks * sides; ++block) {
        const int32_t e = MsaEncodeTrack(dump.data() + block * t, t, work);
        PutBe16(out, e);
        out.insert(out.end(), work, work + e);
    }
    return out;
}

// A two-track FDI file with plain, ID/data record and empty tracks.
inline Bytes SmallFdi() {
    Bytes e2 = {0x00, 0x08, 1, 2, 0x0A, 0x00, 0x10, 0, 0, 0x13, 0, 1, 1, 2, 0x19};
    e2.insert(e2.end(), 512, 0x42);
    e2.insert(e2.end(), {0x1C, 0, 1, 2, 3});
    e2.insert(e2.end(), 1024, 0x43);
    e2.insert(e2.end(), {0x15, 3, 0x1B, 1});
    e2.insert(e2.end(), 258, 0x44);
    e2.push_back(0xFF);
    Bytes plain(9 * 512, 0x55);
    return BuildFdi(2, 2, {{3, plain}, {0xE2, e2}, {4, Bytes(10 * 512, 0x66)}, {3, plain}});
}

}  // namespace floppy_test
