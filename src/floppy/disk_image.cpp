#include "floppy/disk_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_compat.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bus/memory.h"
#include "floppy/fdi.h"
#include "floppy/image_stream.h"

namespace {

constexpr int32_t MsaHeaderSize = 10;
constexpr int32_t DimHeaderSize = 32;
constexpr int32_t SectorBytes = 512;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void PutBe16(std::vector<uint8_t>& out, int32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

int64_t StreamLength(ImageStream* s) {
    if (StreamSeek(s, 0, 2) != 0) return -1;
    return StreamTell(s);
}

// Sector-array geometry that fits the image buffer.
bool GeometryFits(int64_t tracks, int64_t sides, int64_t sectors) {
    return tracks >= 1 && sides >= 1 && sides <= 2 && sectors >= 1 &&
           sectors <= MaxSectorsPerTrack &&
           tracks * sides * sectors * SectorBytes <= ImageBufferSize;
}

void ToSectorBuffer(const uint8_t* bytes, int32_t count) {
    for (int32_t k = 0; k + 1 < count; k += 2)
        machine.driveA.sectorBuffer[k / 2] = static_cast<uint16_t>((bytes[k] << 8) | bytes[k + 1]);
}

// Identification by the plain-dump rules: the boot sector, then the size.
bool IdentifyPlain(const uint8_t* b, int64_t fileSize, DiskImageInfo& info) {
    const int32_t spt = Le16(b + 0x18);
    const int32_t sides = Le16(b + 0x1A);
    const int32_t total = Le16(b + 0x13);
    if (spt >= 9 && spt <= 11 && sides >= 1 && sides <= 2 && total >= 1 && total <= 1826 &&
        fileSize == int64_t{total} * SectorBytes) {
        info.sides = sides;
        info.sectorsPerTrack = spt;
        info.tracks = total / (spt * sides);
        return true;
    }
    if (fileSize % SectorBytes != 0 || fileSize > 1826 * SectorBytes) return false;
    const int32_t s = static_cast<int32_t>(fileSize / SectorBytes);
    info.sides = s >= 913 ? 2 : 1;
    const int32_t p = s / info.sides;
    if (p == 0) return false;
    if (p % 11 == 0) {
        info.sectorsPerTrack = 11;
    } else if (p % 10 == 0) {
        info.sectorsPerTrack = 10;
    } else if (p % 9 == 0) {
        info.sectorsPerTrack = 9;
    } else {
        return false;
    }
    info.tracks =
        static_cast<int32_t>(fileSize / (info.sides * info.sectorsPerTrack * SectorBytes));
    return true;
}

void ReleaseImage() {
    std::vector<uint8_t>().swap(machine.driveA.data);
    machine.driveA.loaded = false;
}

// Replaces the file at `path` with `bytes`: a temporary file in the same
// folder, then a rename over the old one.
bool ReplaceFile(const char* path, const std::vector<uint8_t>& bytes) {
    std::string temp = std::string(path) + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    struct stat old;
    if (stat(path, &old) == 0) fchmod(fd, old.st_mode & 07777);
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ok = false;
        } else {
            done += static_cast<size_t>(n);
        }
    }
    if (ok && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), path) != 0) ok = false;
    if (!ok) unlink(temp.c_str());
    return ok;
}

bool EncodeMsa(std::vector<uint8_t>& out) {
    const DiskImage& d = machine.driveA;
    const int32_t t = d.sectorsPerTrack * SectorBytes;
    if (!GeometryFits(d.tracks, d.sides, d.sectorsPerTrack)) return false;
    out.clear();
    out.push_back(0x0E);
    out.push_back(0x0F);
    PutBe16(out, d.sectorsPerTrack);
    PutBe16(out, d.sides - 1);
    PutBe16(out, 0);
    PutBe16(out, d.tracks - 1);
    static uint8_t work[MsaWorkBufferSize];
    for (int32_t block = 0; block < d.tracks * d.sides; ++block) {
        const uint8_t* track = d.data.data() + static_cast<size_t>(block) * t;
        const int32_t e = MsaEncodeTrack(track, t, work);
        if (e >= 0 && e < t) {
            PutBe16(out, e);
            out.insert(out.end(), work, work + e);
        } else {
            PutBe16(out, t);
            out.insert(out.end(), track, track + t);
        }
    }
    return true;
}

}  // namespace

int32_t MsaEncodeTrack(const uint8_t* track, int32_t length, uint8_t* out) {
    int32_t e = 0;
    auto emit = [&](uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
        if (e + 4 > MsaWorkBufferSize) return false;
        out[e++] = a;
        out[e++] = b;
        out[e++] = c;
        out[e++] = d;
        return true;
    };
    for (int32_t i = 0; i < length;) {
        const uint8_t c = track[i];
        int32_t n = 1;
        while (i + n < length && track[i + n] == c) ++n;
        if (n > 4) {
            if (!emit(0xE5, c, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n))) return -1;
            i += n;
        } else if (c == 0xE5) {
            if (!emit(0xE5, 0xE5, 0x00, 0x01)) return -1;
            ++i;
        } else {
            if (e + 1 > MsaWorkBufferSize) return -1;
            out[e++] = c;
            ++i;
        }
    }
    return e;
}

bool MsaDecode(const uint8_t* file, int32_t fileLength, int32_t tracks, int32_t sides,
               int32_t sectorsPerTrack, std::vector<uint8_t>& out) {
    if (!GeometryFits(tracks, sides, sectorsPerTrack)) return false;
    const int32_t t = sectorsPerTrack * SectorBytes;
    out.assign(ImageBufferSize, 0);
    int32_t in = MsaHeaderSize;
    auto need = [&](int32_t n) { return in >= 0 && n <= fileLength - in; };
    for (int32_t block = 0; block < tracks * sides; ++block) {
        uint8_t* dst = out.data() + static_cast<size_t>(block) * t;
        if (!need(2)) return false;
        const int32_t l = Be16(file + in);
        in += 2;
        if (l == t) {
            if (!need(t)) return false;
            std::memcpy(dst, file + in, t);
            in += t;
            continue;
        }
        int32_t accounted = 0;
        while (accounted < t) {
            if (!need(1)) return false;
            const uint8_t c = file[in++];
            if (c != 0xE5) {
                dst[accounted++] = c;
                continue;
            }
            if (!need(3)) return false;
            const uint8_t value = file[in];
            const int32_t count = Be16(file + in + 1);
            in += 3;
            const int32_t kept = std::min(count, t - accounted);
            std::memset(dst + accounted, value, kept);
            accounted += count;
        }
    }
    return true;
}

void DiskImagePowerOn() {
    ReleaseImage();
    machine.driveA.errorText = nullptr;
    machine.driveA.format = St;
    machine.driveA.layout = SectorArray;
    machine.driveA.size = machine.driveA.lastSectorSize = 0;
    machine.driveA.sides = machine.driveA.tracks = machine.driveA.sectorsPerTrack = 0;
    machine.driveA.writable = machine.driveA.modified = false;
    machine.driveA.path[0] = '\0';
    std::memset(machine.driveA.trackTable, 0, sizeof machine.driveA.trackTable);
    std::memset(machine.driveA.sectorBuffer, 0, sizeof machine.driveA.sectorBuffer);
}

bool IdentifyImage(const char* path, DiskImageInfo& info) {
    info = DiskImageInfo{};
    info.fillPercent = 100.0f;
    ImageStream* s = OpenImageFile(path);
    if (!s) return false;
    uint8_t b[512];
    const bool headerRead = StreamRead(b, 1, sizeof b, s) == sizeof b;
    const int64_t length = StreamLength(s);
    info.fileSize = static_cast<int32_t>(std::clamp<int64_t>(length, 0, INT32_MAX));
    bool recognised = false;
    if (headerRead) {
        if (b[0] == 0x0E && b[1] == 0x0F && Be16(b + 6) == 0) {
            info.format = Msa;
            info.sectorsPerTrack = Be16(b + 2);
            info.sides = Be16(b + 4) + 1;
            info.tracks = Be16(b + 8) + 1;
            recognised = GeometryFits(info.tracks, info.sides, info.sectorsPerTrack);
        } else if (std::memcmp(b, "Formatted Disk Image file", 25) == 0) {
            info.format = Fdi;
            info.sides = static_cast<int8_t>(b[0x90]) + 1;
            info.tracks = Be16(b + 0x8E) + 1;
            info.sectorsPerTrack = 0;
            recognised =
                info.sides >= 1 && info.sides <= 2 && info.tracks * info.sides <= MaxTrackEntries;
        } else if (b[0] == 0x42 && b[1] == 0x42 && Le16(b + 10) == 0 && Le16(b + 12) < 85 &&
                   Le16(b + 8) <= 11 && Le16(b + 14) <= 2) {
            info.format = Dim;
            info.sides = Le16(b + 14);
            info.tracks = Le16(b + 12) + 1;
            info.sectorsPerTrack = Le16(b + 8);
            recognised = true;
        } else {
            info.format = St;
            recognised = length >= 0 && IdentifyPlain(b, length, info);
        }
    }
    if (recognised) {
        const double capacity = double{512.0} * info.sectorsPerTrack * info.tracks * info.sides;
        if (capacity != 0) {
            info.fillPercent = static_cast<float>(info.fileSize * 100.0 / capacity);
            if (info.fillPercent > 100.0f) info.fillPercent = 100.0f;
        }
        info.writable = !StreamIsArchiveMember(s) && (info.format == St || info.format == Msa);
    } else {
        info.sides = info.tracks = info.sectorsPerTrack = 0;
    }
    StreamClose(s);
    return recognised;
}

bool LoadImage(const char* path) {
    DiskImage& d = machine.driveA;
    d.writable = false;
    DiskImageInfo info;
    if (!path || std::strlen(path) >= ImagePathSize) return false;
    if (!IdentifyImage(path, info)) return false;
    ImageStream* s = OpenImageFile(path);
    if (!s) return false;
    std::strcpy(d.path, path);
    const int64_t length = StreamLength(s);
    if (length < 0 || length > ImageBufferSize || StreamSeek(s, 0, 0) != 0) {
        StreamClose(s);
        return false;
    }
    d.data.assign(ImageBufferSize, 0);
    const int32_t n = static_cast<int32_t>(length);
    if (n > 0 && StreamRead(d.data.data(), 1, n, s) != static_cast<size_t>(n)) {
        StreamClose(s);
        ReleaseImage();
        return false;
    }
    d.format = info.format;
    d.sides = info.sides;
    d.tracks = info.tracks;
    d.errorText = nullptr;
    switch (info.format) {
        case St:
            d.layout = SectorArray;
            d.sectorsPerTrack = info.sectorsPerTrack;
            d.size = n;
            d.loaded = true;
            break;
        case Msa: {
            std::vector<uint8_t> decoded;
            d.sectorsPerTrack = info.sectorsPerTrack;
            if (MsaDecode(d.data.data(), n, d.tracks, d.sides, d.sectorsPerTrack, decoded)) {
                d.size = d.tracks * d.sides * d.sectorsPerTrack * SectorBytes;
                d.data.swap(decoded);
                d.layout = SectorArray;
                d.loaded = true;
            }
            break;
        }
        case Dim:
            d.sectorsPerTrack = info.sectorsPerTrack;
            d.layout = SectorArray;
            if (n >= DimHeaderSize) {
                std::memmove(d.data.data(), d.data.data() + DimHeaderSize, n - DimHeaderSize);
                std::memset(d.data.data() + n - DimHeaderSize, 0, DimHeaderSize);
                d.size = n;
                d.loaded = true;
            }
            break;
        case Fdi:
            d.sectorsPerTrack = 0;
            d.data.resize(n);
            d.loaded = DecodeFdi(d, n);
            break;
    }
    StreamClose(s);
    if (!d.loaded) {
        ReleaseImage();
        return false;
    }
    if (info.writable) d.writable = true;
    return true;
}

bool InsertImage(const char* path) {
    DiskImage& d = machine.driveA;
    if (d.loaded) {
        if (d.modified && d.writable && FlushImage()) d.modified = false;
        ReleaseImage();
    }
    d.modified = false;
    if (!path || std::strlen(path) < 2) return false;
    return LoadImage(path);
}

bool SwapInImage(const char* path) {
    DiskImage& d = machine.driveA;
    if (d.loaded && d.modified && d.writable && FlushImage()) d.modified = false;
    // The disk in the drive is set aside whole and comes back when the new
    // one cannot be read.
    DiskImage previous = std::move(d);
    d.data.clear();
    d.loaded = false;
    d.modified = false;
    if (path && std::strlen(path) >= 2 && LoadImage(path)) return true;
    d = std::move(previous);
    return false;
}

void EjectImage() {
    DiskImage& d = machine.driveA;
    if (!d.loaded) return;
    if (d.modified && d.writable && FlushImage()) d.modified = false;
    ReleaseImage();
}

bool FlushImage() {
    const DiskImage& d = machine.driveA;
    if (!d.writable) return false;
    if (!d.modified) return true;
    std::vector<uint8_t> bytes;
    if (d.format == St) {
        const int32_t n = std::clamp<int32_t>(d.size, 0, static_cast<int32_t>(d.data.size()));
        bytes.assign(d.data.begin(), d.data.begin() + n);
    } else if (d.format == Msa) {
        if (!EncodeMsa(bytes)) return false;
    } else {
        return false;
    }
    return ReplaceFile(d.path, bytes);
}

bool ReadSector(int32_t track, int32_t side, int32_t sector) {
    DiskImage& d = machine.driveA;
    if (!d.loaded || side < 0 || side >= d.sides || track < 0 || track >= d.tracks) return false;
    if (d.layout == SectorArray) {
        if (sector < 1 || sector > d.sectorsPerTrack) return false;
        const int64_t at =
            ((int64_t{track} * d.sides + side) * d.sectorsPerTrack + sector - 1) * SectorBytes;
        if (at + SectorBytes > static_cast<int64_t>(d.data.size())) return false;
        ToSectorBuffer(d.data.data() + at, SectorBytes);
        d.lastSectorSize = SectorBytes;
        return true;
    }
    const int32_t entry = track * d.sides + side;
    if (entry >= MaxTrackEntries) return false;
    const TrackEntry& e = d.trackTable[entry];
    const int64_t dataSize = static_cast<int64_t>(d.data.size());
    if (e.start < 0 || e.length < 0 || int64_t{e.start} + e.length > dataSize) return false;
    const uint8_t* p = d.data.data() + e.start;
    int32_t pos = 0;
    bool match = false;
    while (pos < e.length) {
        const uint8_t type = p[pos];
        if (type == 0) {
            if (e.length - pos < 5) return false;
            const uint8_t code = p[pos + 4] & 31;
            if (code > 6) return false;  // larger than any sector buffer
            d.lastSectorSize = 128 << code;
            match = p[pos + 1] == track && (p[pos + 2] & 1) == side && p[pos + 3] == sector;
            pos += 5;
        } else if (type == 1) {
            if (e.length - pos - 1 < d.lastSectorSize) return false;
            if (match) {
                ToSectorBuffer(p + pos + 1, d.lastSectorSize);
                return true;
            }
            pos += 1 + d.lastSectorSize;
        } else {
            d.errorText = "FDI Track data decoding error";
            return false;
        }
    }
    return false;
}

bool WriteSector(int32_t track, int32_t side, int32_t sector, uint32_t source) {
    DiskImage& d = machine.driveA;
    if (!d.loaded || side < 0 || side >= d.sides || track < 0 || track >= d.tracks) return false;
    if (d.layout != SectorArray || sector < 1 || sector > d.sectorsPerTrack) return true;
    const int64_t at =
        ((int64_t{track} * d.sides + side) * d.sectorsPerTrack + sector - 1) * SectorBytes;
    if (at + SectorBytes > static_cast<int64_t>(d.data.size())) return false;
    for (int32_t i = 0; i < SectorBytes; ++i) d.data[at + i] = RamByte(source + i);
    if (d.writable) d.modified = true;
    return true;
}

int32_t ScanTrackSectors(uint32_t source, int32_t track, int32_t side) {
    DiskImage& d = machine.driveA;
    uint8_t raw[WriteTrackBytes];
    for (int32_t i = 0; i < WriteTrackBytes; ++i) raw[i] = RamByte(source + i);
    const int32_t spt = d.sectorsPerTrack;  // the layout in force before this track
    int32_t current = -1, m = 0;
    int32_t p = 0;
    while (p + 3 < WriteTrackBytes) {
        if (raw[p] != 0xF5 || raw[p + 1] != 0xF5 || raw[p + 2] != 0xF5) {
            ++p;
            continue;
        }
        const uint8_t mark = raw[p + 3];
        if (mark == 0xFE) {
            if (p + 7 >= WriteTrackBytes) break;  // the ID runs past the track data
            current = raw[p + 6];
            if (current <= 11 && current > m) m = current;
            p += 8;
        } else if (mark == 0xFB) {
            if (p + 4 + SectorBytes > WriteTrackBytes) break;
            if (current >= 1 && current <= 11 && spt >= 0) {
                const int64_t at =
                    ((int64_t{track} * d.sides + side) * spt + current - 1) * SectorBytes;
                if (at >= 0 && at + SectorBytes <= static_cast<int64_t>(d.data.size()))
                    std::memcpy(d.data.data() + at, raw + p + 4, SectorBytes);
            }
            p += 517;
        } else {
            p += 3;
        }
    }
    return m;
}

void FormatTrack(int32_t track, int32_t side, uint32_t source) {
    DiskImage& d = machine.driveA;
    if (!d.loaded || !d.writable) return;
    if (track >= 0 && track <= 83 && side >= 0 && side <= 1) {
        const int32_t tracks = d.tracks, sides = d.sides;
        if (track >= d.tracks) d.tracks = track + 1;
        if (side >= d.sides) d.sides = side + 1;
        const int32_t m = ScanTrackSectors(source, track, side);
        if (m > 0) {
            d.sectorsPerTrack = m;
            // The image never shrinks: its write-back keeps every byte it had.
            d.size = std::max(d.size, d.sides * m * d.tracks * SectorBytes);
        } else {
            // A track without ID marks wrote nothing and changes no geometry.
            d.tracks = tracks;
            d.sides = sides;
        }
    }
    d.modified = true;
}
