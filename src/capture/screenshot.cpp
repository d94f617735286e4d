#include "capture/screenshot.h"

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <vector>

#include "shell/display.h"
#include "snapshot/slots.h"

uint16_t CaptureRgb444[CapturePixels];
int32_t CaptureColourCount;
uint8_t CapturePalette[256][3];
CaptureIndexEntry CaptureIndex[4096];

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

bool WriteAll(std::FILE* f, const std::vector<uint8_t>& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

void TgaHeader(std::vector<uint8_t>& out, uint8_t mapType, uint8_t imageType, uint32_t mapLength,
               uint8_t mapEntryBits, uint8_t depth) {
    out.push_back(0);  // id length
    out.push_back(mapType);
    out.push_back(imageType);
    Put16(out, 0);  // first map entry
    Put16(out, mapLength);
    out.push_back(mapEntryBits);
    Put16(out, 0);  // x origin
    Put16(out, 0);  // y origin
    Put16(out, CaptureWidth);
    Put16(out, CaptureHeight);
    out.push_back(depth);
    out.push_back(0);  // descriptor
}

uint8_t IndexOf(int32_t row, int32_t x) {
    return CaptureIndex[CaptureRgb444[row * CaptureWidth + x] & 0xFFF].index;
}

// GIF's LZW: codes packed least-significant bit first into sub-blocks.
class GifCodeWriter {
public:
    explicit GifCodeWriter(std::vector<uint8_t>& out) : out(out) {}
    void Emit(uint32_t code, int width) {
        bits |= code << bitCount;
        bitCount += width;
        while (bitCount >= 8) {
            pending.push_back(static_cast<uint8_t>(bits));
            bits >>= 8;
            bitCount -= 8;
        }
        if (pending.size() >= 251) Flush();
    }
    void Finish() {
        if (bitCount > 0) pending.push_back(static_cast<uint8_t>(bits));
        bits = 0;
        bitCount = 0;
        Flush();
        out.push_back(0);
    }

private:
    void Flush() {
        if (pending.empty()) return;
        out.push_back(static_cast<uint8_t>(pending.size()));
        out.insert(out.end(), pending.begin(), pending.end());
        pending.clear();
    }
    std::vector<uint8_t>& out;
    std::vector<uint8_t> pending;
    uint32_t bits = 0;
    int bitCount = 0;
};

void GifLzw(std::vector<uint8_t>& out) {
    constexpr uint32_t ClearCode = 256, EndCode = 257, FirstCode = 258;
    constexpr int32_t MaxLength = 97, MaxCode = 4093, MaxStrings = 3335, MaxBytes = 15379;
    std::vector<int16_t> table(4096 * 256, -1);  // (prefix code, pixel) -> code
    std::vector<uint32_t> stored;                // keys to clear at a restart
    GifCodeWriter w(out);
    int width = 9;
    uint32_t next = FirstCode;
    int32_t strings = 0, bytes = 0;
    int32_t current = -1, length = 0;

    // The code numbered `next` is assigned; the width grows right after code
    // 2^width.
    auto assign = [&] {
        if (next == (1u << width) && width < 12) ++width;
        ++next;
    };
    w.Emit(ClearCode, width);
    for (int32_t row = 0; row < CaptureHeight; ++row) {
        for (int32_t x = 0; x < CaptureWidth; ++x) {
            const uint8_t p = IndexOf(row, x);
            if (current < 0) {
                current = p;
                length = 1;
                continue;
            }
            const uint32_t key = static_cast<uint32_t>(current) << 8 | p;
            if (table[key] >= 0 && length + 1 < MaxLength) {
                current = table[key];
                ++length;
                continue;
            }
            w.Emit(static_cast<uint32_t>(current), width);
            if (length + 1 < MaxLength) {
                table[key] = static_cast<int16_t>(next);
                stored.push_back(key);
                ++strings;
                bytes += length + 1;
            }
            assign();
            if (next > MaxCode || strings > MaxStrings || bytes > MaxBytes) {
                w.Emit(p, width);
                assign();
                w.Emit(ClearCode, width);
                for (uint32_t k : stored) table[k] = -1;
                stored.clear();
                width = 9;
                next = FirstCode;
                strings = bytes = 0;
                current = -1;
                length = 0;
            } else {
                current = p;
                length = 1;
            }
        }
    }
    if (current >= 0) w.Emit(static_cast<uint32_t>(current), width);
    w.Emit(EndCode, width);
    w.Finish();
}

}  // namespace

void CaptureFrame(const uint16_t* pixels, int32_t frameStep) {
    const uint8_t* frame = reinterpret_cast<const uint8_t*>(pixels);
    uint16_t* to = previews.live;
    for (int32_t line = CaptureHeight - 1; line >= 0; --line) {
        const uint8_t* row = frame + static_cast<ptrdiff_t>(2) * frameStep * line;
        for (int32_t x = 0; x < CaptureWidth; ++x) {
            uint16_t p;
            std::memcpy(&p, row + 4 * x, 2);
            *to++ = static_cast<uint16_t>(((p >> 1) & 0x7FE0) | (p & 0x1F));
        }
    }
    for (int32_t y = 0; y < CaptureHeight; ++y) {
        const uint16_t* from = previews.live + (CaptureHeight - 1 - y) * CaptureWidth;
        for (int32_t x = 0; x < CaptureWidth; ++x) {
            const uint32_t p = from[x];
            CaptureRgb444[y * CaptureWidth + x] = static_cast<uint16_t>(
                (((((p >> 1) & 0x3C00) | (p & 0x3C0)) >> 1) | (p & 0x1E)) >> 1);
        }
    }
    std::memset(CaptureIndex, 0, sizeof CaptureIndex);
    std::memset(CapturePalette, 0, sizeof CapturePalette);
    CaptureIndex[0] = {0, true};
    int32_t nextIndex = 1;
    for (int32_t i = 0; i < CapturePixels; ++i) {
        const uint16_t v = CaptureRgb444[i] & 0xFFF;
        if (CaptureIndex[v].used) continue;
        CaptureIndex[v] = {static_cast<uint8_t>(nextIndex), true};
        if (nextIndex < 256) {
            CapturePalette[nextIndex][0] = static_cast<uint8_t>(16 * (v & 15) + 15);
            CapturePalette[nextIndex][1] = static_cast<uint8_t>(16 * ((v >> 4) & 15) + 15);
            CapturePalette[nextIndex][2] = static_cast<uint8_t>(16 * (v >> 8) + 15);
        }
        ++nextIndex;
    }
    CaptureColourCount = nextIndex;
}

void CaptureScreen() {
    int32_t step = 0;
    const uint16_t* pixels = LockFrameReadOnly(&step);
    if (!pixels) return;
    CaptureFrame(pixels, step);
    UnlockFrame();
}

bool WriteTga16(std::FILE* f) {
    std::vector<uint8_t> out;
    TgaHeader(out, 0, 2, 0, 0, 16);
    for (int32_t row = CaptureHeight - 1; row >= 0; --row) {
        for (int32_t x = 0; x < CaptureWidth; ++x) {
            const uint32_t v = CaptureRgb444[row * CaptureWidth + x];
            Put16(out, ((((v & 0xF00) << 1) | (v & 0xF0)) << 1 | (v & 0xF)) << 1);
        }
    }
    return WriteAll(f, out);
}

bool WriteTgaMapped(std::FILE* f) {
    std::vector<uint8_t> out;
    TgaHeader(out, 1, 9, static_cast<uint32_t>(CaptureColourCount), 24, 8);
    for (int32_t i = 0; i < CaptureColourCount && i < 256; ++i)
        out.insert(out.end(), CapturePalette[i], CapturePalette[i] + 3);
    std::vector<uint8_t> indices;
    indices.reserve(CapturePixels);
    for (int32_t row = CaptureHeight - 1; row >= 0; --row)
        for (int32_t x = 0; x < CaptureWidth; ++x) indices.push_back(IndexOf(row, x));

    size_t rawStart = 0, rawCount = 0;
    auto flushRaw = [&] {
        while (rawCount > 0) {
            const size_t n = rawCount < 128 ? rawCount : 128;
            out.push_back(static_cast<uint8_t>(n - 1));
            out.insert(out.end(), indices.begin() + rawStart, indices.begin() + rawStart + n);
            rawStart += n;
            rawCount -= n;
        }
    };
    size_t i = 0;
    while (i < indices.size()) {
        size_t run = 1;
        while (i + run < indices.size() && indices[i + run] == indices[i]) ++run;
        const bool last = i + run == indices.size();
        if (run == 1 && !last) {
            if (rawCount == 0) rawStart = i;
            ++rawCount;
        } else {
            flushRaw();
            for (size_t left = run; left > 0;) {
                const size_t n = left < 128 ? left : 128;
                out.push_back(static_cast<uint8_t>((n - 1) | 0x80));
                out.push_back(indices[i]);
                left -= n;
            }
        }
        i += run;
    }
    flushRaw();
    return WriteAll(f, out);
}

bool WriteGif(std::FILE* f) {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '7', 'a'};
    Put16(out, CaptureWidth);
    Put16(out, CaptureHeight);
    out.push_back(0xF7);
    out.push_back(0);
    out.push_back(0);
    for (int32_t i = 0; i < 256; ++i) {
        const bool inUse = i < CaptureColourCount;
        out.push_back(inUse ? CapturePalette[i][2] : 0);
        out.push_back(inUse ? CapturePalette[i][1] : 0);
        out.push_back(inUse ? CapturePalette[i][0] : 0);
    }
    out.push_back(',');
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, CaptureWidth);
    Put16(out, CaptureHeight);
    out.push_back(0);
    out.push_back(8);  // LZW minimum code size
    GifLzw(out);
    out.push_back(';');
    return WriteAll(f, out);
}

std::string NextScreenshotPath(const char* extension) {
    const std::filesystem::path folder = ProgramFile("shot");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    char name[64];
    for (unsigned n = 0;; ++n) {
        std::snprintf(name, sizeof name, "Tavro_%03u.%s", n, extension);
        const std::string path = (folder / name).string();
        std::FILE* probe = std::fopen(path.c_str(), "rb");
        if (!probe) return path;
        std::fclose(probe);
    }
}

bool SaveScreenshot(std::string& path, bool preferGif) {
    const bool gif = preferGif && CaptureColourCount <= 256;
    path = NextScreenshotPath(gif ? "gif" : "tga");
    return WriteThroughTemporary(path, [gif](std::FILE* f) {
        if (CaptureColourCount > 256) return WriteTga16(f);
        return gif ? WriteGif(f) : WriteTgaMapped(f);
    });
}

bool CopyShownPicture(std::vector<uint16_t>& picture) {
    int32_t step = 0;
    const uint8_t* frame = reinterpret_cast<const uint8_t*>(LockFrameReadOnly(&step));
    if (!frame) return false;
    // ST line n starts 2 * step * n bytes in; the back buffer holds its second
    // host row one step further, the texture has one row per line.
    const bool secondRowKept = !DisplayUsesTexture();
    picture.resize(static_cast<size_t>(PictureWidth) * ScreenRows);
    for (int32_t line = 0; line < ScreenRows / 2; ++line) {
        const uint8_t* first = frame + static_cast<ptrdiff_t>(2) * step * line;
        uint16_t* to = picture.data() + static_cast<size_t>(2 * line) * PictureWidth;
        std::memcpy(to, first, PictureWidth * 2);
        std::memcpy(to + PictureWidth, secondRowKept ? first + step : first, PictureWidth * 2);
    }
    UnlockFrame();
    return true;
}

bool WriteThroughTemporary(const std::string& path, const std::function<bool(std::FILE*)>& body) {
    const std::string temporary = path + ".part";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) return false;
    const bool written = body(f);
    const bool closed = std::fclose(f) == 0;
    std::error_code ec;
    if (written && closed) std::filesystem::rename(temporary, path, ec);
    if (!written || !closed || ec) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}
