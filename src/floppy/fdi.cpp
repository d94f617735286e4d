#include "floppy/fdi.h"

#include <cstring>
#include <vector>

const char* const FdiMfmOnlyText = "Only MFM Track encoding supported.";
const char* const FdiNoEndText = "ERROR: End track command (FF) not found in FDI file";
const char* const FdiCrcErrorText = "CRC error in sector !";
const char* const FdiUnknownCommandText = "ERROR: Unknown command byte in FDI file !";
const char* const FdiTrackTypeText = "Unsupported FDI Track type.";
const char* const FdiDamagedText = "ERROR: FDI file is truncated or damaged";

namespace {

constexpr int32_t MaxSizeCode = 6;  // 8192-byte sectors

struct Decoder {
    const uint8_t* in;
    int32_t inSize;
    std::vector<uint8_t> out;
    int32_t outPos = 0;
    const char* failure = nullptr;

    bool Fail(const char* text) {
        if (!failure) failure = text;
        return false;
    }
    bool Room(int32_t n) { return n >= 0 && n <= static_cast<int32_t>(out.size()) - outPos; }
    bool Id(int32_t track, int32_t side, int32_t sector, int32_t code) {
        if (!Room(5)) return Fail(FdiDamagedText);
        const uint8_t r[5] = {0, static_cast<uint8_t>(track), static_cast<uint8_t>(side),
                              static_cast<uint8_t>(sector), static_cast<uint8_t>(code)};
        std::memcpy(out.data() + outPos, r, 5);
        outPos += 5;
        return true;
    }
    bool Data(const uint8_t* bytes, int32_t n) {
        if (!Room(1 + n)) return Fail(FdiDamagedText);
        out[outPos] = 1;
        std::memcpy(out.data() + outPos + 1, bytes, n);
        outPos += 1 + n;
        return true;
    }
};

// One type 0xE2 track: command bytes from p up to end.
bool DecodeCommands(Decoder& dec, int32_t p, int32_t end, int32_t track, int32_t side) {
    const uint8_t* f = dec.in;
    if (p >= end) return dec.Fail(FdiNoEndText);
    if (f[p] != 0) return dec.Fail(FdiMfmOnlyText);
    ++p;
    const int32_t trackStart = dec.outPos;
    // Arguments must lie inside the track's block.
    auto has = [&](int64_t n) { return n >= 0 && int64_t{p} + n <= end; };
    for (;;) {
        if (p >= end) return dec.Fail(FdiNoEndText);
        const uint8_t c = f[p++];
        if (c <= 0x07 || (c >= 0x0E && c <= 0x12) || c == 0x1E || c == 0x1F) {
            // nothing to do
        } else if (c == 0x08 || c == 0x09) {
            if (!has(2)) return dec.Fail(FdiDamagedText);
            p += 2;
        } else if (c == 0x0A || c == 0x0C || c == 0x0B || c == 0x0D) {
            if (!has(2)) return dec.Fail(FdiDamagedText);
            const int64_t count = (f[p] << 8) | f[p + 1];
            p += 2;
            const int64_t skip = (c == 0x0A || c == 0x0C) ? (count + 7) / 8 : (count + 65543) / 3;
            if (!has(skip)) return dec.Fail(FdiNoEndText);
            p += static_cast<int32_t>(skip);
        } else if (c == 0x13 || c == 0x14) {
            if (!has(4)) return dec.Fail(FdiDamagedText);
            if ((f[p + 3] & 31) > MaxSizeCode) return dec.Fail(FdiDamagedText);
            if (!dec.Id(f[p], f[p + 1], f[p + 2], f[p + 3])) return false;
            p += 4;
        } else if (c == 0x15 || c == 0x16) {
            if (!has(1)) return dec.Fail(FdiDamagedText);
            if (!dec.Id(track, side, f[p], 2)) return false;
            p += 1;
        } else if (c == 0x17 || c == 0x18) {
            return dec.Fail(FdiCrcErrorText);
        } else if (c == 0x19) {
            if (!has(512)) return dec.Fail(FdiDamagedText);
            if (!dec.Data(f + p, 512)) return false;
            p += 512;
        } else if (c == 0x1A || c == 0x1B) {
            if (!has(1) || f[p] > MaxSizeCode) return dec.Fail(FdiDamagedText);
            const int32_t n = 128 << f[p];
            const int32_t crc = c == 0x1B ? 2 : 0;
            if (!has(1 + n + crc)) return dec.Fail(FdiDamagedText);
            if (!dec.Data(f + p + 1, n)) return false;
            p += 1 + n + crc;
        } else if (c == 0x1C) {
            if (!has(4) || f[p + 3] > MaxSizeCode) return dec.Fail(FdiDamagedText);
            const int32_t n = 128 << f[p + 3];
            if (!has(4 + n)) return dec.Fail(FdiDamagedText);
            if (!dec.Id(f[p], f[p + 1], f[p + 2], f[p + 3]) || !dec.Data(f + p + 4, n))
                return false;
            p += 4 + n;
        } else if (c == 0x1D) {
            if (!has(513)) return dec.Fail(FdiDamagedText);
            if (!dec.Id(track, side, f[p], 2) || !dec.Data(f + p + 1, 512)) return false;
            p += 513;
        } else if (c == 0xFF) {
            if (dec.outPos == trackStart) return dec.Fail(FdiNoEndText);
            return true;
        } else {
            return dec.Fail(FdiUnknownCommandText);
        }
        if (p >= end) return dec.Fail(FdiNoEndText);
    }
}

}  // namespace

bool DecodeFdi(DiskImage& image, int32_t fileSize) {
    image.layout = DecodedTracks;
    std::memset(image.trackTable, 0, sizeof image.trackTable);
    if (fileSize < 0 || fileSize > static_cast<int32_t>(image.data.size()) || image.tracks < 1 ||
        image.sides < 1 || image.sides > 2 || image.tracks * image.sides > MaxTrackEntries) {
        image.errorText = FdiDamagedText;
        return false;
    }
    Decoder dec;
    dec.in = image.data.data();
    dec.inSize = fileSize;
    dec.out.assign(static_cast<size_t>(fileSize) * 2, 0);
    int32_t descriptor = FdiDescriptorOffset;
    int64_t trackData = FdiTrackDataOffset;
    for (int32_t t = 0; t < image.tracks; ++t) {
        for (int32_t h = 0; h < image.sides; ++h) {
            if (descriptor + 2 > fileSize) {
                image.errorText = FdiDamagedText;
                return false;
            }
            const uint8_t type = dec.in[descriptor];
            const int64_t end = trackData + int64_t{dec.in[descriptor + 1]} * 256;
            descriptor += 2;
            if (end > fileSize) {
                image.errorText = FdiDamagedText;
                return false;
            }
            TrackEntry& entry = image.trackTable[t * image.sides + h];
            entry.start = dec.outPos;
            const int32_t start = dec.outPos;
            bool ok = true;
            if (type == 3 || type == 4) {
                const int32_t sectors = type == 3 ? 9 : 10;
                if (trackData + int64_t{sectors} * 512 > fileSize) {
                    ok = dec.Fail(FdiDamagedText);
                }
                for (int32_t k = 1; ok && k <= sectors; ++k) {
                    ok = dec.Id(t, h, k, 2) &&
                         dec.Data(dec.in + trackData + int64_t{k - 1} * 512, 512);
                }
            } else if (type == 0xE2) {
                ok = DecodeCommands(dec, static_cast<int32_t>(trackData), static_cast<int32_t>(end),
                                    t, h);
            } else {
                ok = dec.Fail(FdiTrackTypeText);
            }
            if (!ok) {
                image.errorText = dec.failure;
                return false;
            }
            entry.length = dec.outPos - start;
            trackData = end;
        }
    }
    dec.out.resize(dec.outPos);
    image.data.swap(dec.out);
    return true;
}
