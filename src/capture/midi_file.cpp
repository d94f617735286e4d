#include "capture/midi_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "capture/screenshot.h"

namespace {

constexpr uint16_t TicksPerQuarter = 500;
constexpr uint32_t MicrosecondsPerQuarter = 500000;  // so one tick is a millisecond
constexpr uint64_t MicrosecondsPerTick = MicrosecondsPerQuarter / TicksPerQuarter;
// A file larger than this is no MIDI file a user feeds in.
constexpr size_t MaxFileBytes = 64u << 20;
// Times beyond this (about 31 years) are refused rather than overflowed.
constexpr uint64_t MaxMicroseconds = 1000000000000000ull;

// Data bytes a status byte takes (channel messages and system common).
int DataBytes(uint8_t status) {
    if (status >= 0x80 && status < 0xF0) {
        const uint8_t kind = status & 0xF0;
        return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    }
    if (status == 0xF1 || status == 0xF3) return 1;
    if (status == 0xF2) return 2;
    return 0;
}

void PutVarLen(std::vector<uint8_t>& out, uint64_t value) {
    value = std::min<uint64_t>(value, 0x0FFFFFFF);
    uint8_t groups[4];
    int n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value && n < 4);
    while (n > 1) out.push_back(groups[--n] | 0x80);
    out.push_back(groups[0]);
}

void PutBe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The delta time of an event at `microseconds`; a delta too long for one
// event (74 hours) is spread over empty text events first.
void PutDelta(MidiFileWriter& w, std::vector<uint8_t>& track, uint64_t microseconds) {
    const uint64_t tick = std::max(w.lastTick, microseconds / MicrosecondsPerTick);
    uint64_t delta = tick - w.lastTick;
    while (delta > 0x0FFFFFFF) {
        PutVarLen(track, 0x0FFFFFFF);
        track.insert(track.end(), {0xFF, 0x01, 0x00});
        delta -= 0x0FFFFFFF;
        w.fileStatus = 0;
    }
    PutVarLen(track, delta);
    w.lastTick = tick;
}

// Bytes the file holds as they are (F7 escape event).
void PutEscape(MidiFileWriter& w, std::vector<uint8_t>& track, uint64_t microseconds,
               const uint8_t* bytes, size_t size) {
    PutDelta(w, track, microseconds);
    track.push_back(0xF7);
    PutVarLen(track, size);
    track.insert(track.end(), bytes, bytes + size);
    w.fileStatus = 0;  // escape and SysEx events end the file's running status
}

void PutDeferred(MidiFileWriter& w, std::vector<uint8_t>& track) {
    for (const MidiTimedByte& d : w.deferred) PutEscape(w, track, d.microseconds, &d.byte, 1);
    w.deferred.clear();
}

// Writes the pending message: complete or not, it leaves the writer.
void Flush(MidiFileWriter& w, std::vector<uint8_t>& track) {
    if (w.pending.empty()) {
        PutDeferred(w, track);
        return;
    }
    const uint8_t status = w.pendingStatus;
    if (w.sysex) {
        PutDelta(w, track, w.pendingTime);
        track.push_back(0xF0);
        PutVarLen(track, w.pending.size() - 1);
        track.insert(track.end(), w.pending.begin() + 1, w.pending.end());
        w.fileStatus = 0;
    } else if (status >= 0x80 && status < 0xF0 && w.pendingNeed == 0) {
        PutDelta(w, track, w.pendingTime);
        const bool sent = w.pending[0] == status;
        if (!sent && w.fileStatus != status) track.push_back(status);
        track.insert(track.end(), w.pending.begin(), w.pending.end());
        w.fileStatus = status;
    } else {
        // System common, or a message cut short by the next status byte.
        PutEscape(w, track, w.pendingTime, w.pending.data(), w.pending.size());
    }
    w.pending.clear();
    w.pendingNeed = 0;
    w.sysex = false;
    PutDeferred(w, track);
}

void Start(MidiFileWriter& w, uint64_t microseconds, uint8_t first, uint8_t status, int need) {
    w.pending.assign(1, first);
    w.pendingStatus = status;
    w.pendingNeed = need;
    w.pendingTime = microseconds;
    if (need == 0 && status != 0xF0) Flush(w, w.track);
}

}  // namespace

void MidiWriterByte(MidiFileWriter& w, uint64_t microseconds, uint8_t byte) {
    if (byte >= 0xF8) {
        // Real time: may come inside a message, which it does not interrupt.
        if (!w.pending.empty()) w.deferred.push_back({microseconds, byte});
        else PutEscape(w, w.track, microseconds, &byte, 1);
        return;
    }
    if (byte == 0xF7 && w.sysex) {
        w.pending.push_back(byte);
        Flush(w, w.track);
        return;
    }
    if (byte & 0x80) {
        Flush(w, w.track);
        w.wireStatus = byte < 0xF0 ? byte : 0;  // system messages end the running status
        if (byte == 0xF0) {
            Start(w, microseconds, byte, byte, 0);
            w.sysex = true;
            return;
        }
        Start(w, microseconds, byte, byte, DataBytes(byte));
        return;
    }
    if (w.sysex || w.pendingNeed > 0) {
        w.pending.push_back(byte);
        if (!w.sysex && --w.pendingNeed == 0) Flush(w, w.track);
        return;
    }
    if (w.wireStatus) {
        Start(w, microseconds, byte, w.wireStatus, DataBytes(w.wireStatus) - 1);
        return;
    }
    // A data byte no status byte claims: kept, though receivers ignore it.
    PutEscape(w, w.track, microseconds, &byte, 1);
}

std::vector<uint8_t> MidiWriterFile(const MidiFileWriter& writer, uint64_t microseconds) {
    MidiFileWriter w = writer;
    Flush(w, w.track);
    PutDelta(w, w.track, microseconds);
    w.track.insert(w.track.end(), {0xFF, 0x2F, 0x00});
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
    PutBe(file, TicksPerQuarter, 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    const std::vector<uint8_t> tempo = {0x00, 0xFF, 0x51, 0x03};
    PutBe(file, static_cast<uint32_t>(tempo.size() + 3 + w.track.size()), 4);
    file.insert(file.end(), tempo.begin(), tempo.end());
    PutBe(file, MicrosecondsPerQuarter, 3);
    file.insert(file.end(), w.track.begin(), w.track.end());
    return file;
}

bool MidiFileSave(const std::string& path, const std::vector<uint8_t>& bytes,
                  std::string& message) {
    errno = 0;
    const bool saved = WriteThroughTemporary(path, [&bytes](std::FILE* f) {
        return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    });
    if (!saved)
        message =
            path + " cannot be written" + (errno ? std::string(": ") + std::strerror(errno) : "");
    return saved;
}

namespace {

// One event of a track, before the tracks are merged.
struct TrackEvent {
    uint64_t tick;
    uint32_t track;
    uint32_t tempo;   // a tempo change (no bytes), 0 otherwise
    bool statusSent;  // a channel message with its status in the file
    uint8_t status;   // a channel message's status, 0 for raw bytes
    std::vector<uint8_t> bytes;
};

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p(data), end(data + size) {}
    bool Has(size_t n) const { return static_cast<size_t>(end - p) >= n; }
    size_t Left() const { return static_cast<size_t>(end - p); }
    uint8_t Byte() { return *p++; }
    uint32_t Be(int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v = v << 8 | *p++;
        return v;
    }
    bool VarLen(uint32_t& value) {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (!Has(1)) return false;
            const uint8_t b = Byte();
            value = value << 7 | (b & 0x7F);
            if (!(b & 0x80)) return true;
        }
        return false;  // more than four bytes
    }
    const uint8_t* Here() const { return p; }
    void Skip(size_t n) { p += n; }

private:
    const uint8_t* p;
    const uint8_t* end;
};

bool ParseTrack(const uint8_t* data, size_t size, uint32_t index, std::vector<TrackEvent>& events,
                std::string& message) {
    Reader r(data, size);
    uint64_t tick = 0;
    // Running status, kept across meta and SysEx events too: files that
    // rely on that are common and mean nothing else.
    uint8_t running = 0;
    const std::string where = "track " + std::to_string(index + 1) + ": ";
    while (r.Has(1)) {
        uint32_t delta;
        if (!r.VarLen(delta)) {
            message = where + "an event is cut short";
            return false;
        }
        tick += delta;
        if (!r.Has(1)) {
            message = where + "an event is cut short";
            return false;
        }
        TrackEvent e{tick, index, 0, false, 0, {}};
        uint8_t first = r.Byte();
        if (first == 0xFF) {
            if (!r.Has(1)) {
                message = where + "a meta event is cut short";
                return false;
            }
            const uint8_t type = r.Byte();
            uint32_t length;
            if (!r.VarLen(length) || r.Left() < length) {
                message = where + "a meta event is cut short";
                return false;
            }
            const uint8_t* body = r.Here();
            r.Skip(length);
            if (type == 0x2F) return true;  // end of track
            if (type == 0x51 && length == 3) {
                e.tempo = static_cast<uint32_t>(body[0]) << 16 | body[1] << 8 | body[2];
                if (e.tempo == 0) e.tempo = 1;
                events.push_back(std::move(e));
            }
            continue;
        }
        if (first == 0xF0 || first == 0xF7) {
            uint32_t length;
            if (!r.VarLen(length) || r.Left() < length) {
                message = where + "a SysEx event is cut short";
                return false;
            }
            if (first == 0xF0) e.bytes.push_back(0xF0);
            e.bytes.insert(e.bytes.end(), r.Here(), r.Here() + length);
            r.Skip(length);
            if (!e.bytes.empty()) events.push_back(std::move(e));
            continue;
        }
        if (first & 0x80) {
            if (first > 0xF0) {
                message = where + "a system message outside an escape event";
                return false;
            }
            running = first;
            e.statusSent = true;
        } else if (!running) {
            message = where + "a data byte with no status before it";
            return false;
        }
        e.status = running;
        if (e.statusSent) e.bytes.push_back(running);
        else e.bytes.push_back(first);
        const int more = DataBytes(running) - (e.statusSent ? 0 : 1);
        if (!r.Has(static_cast<size_t>(more))) {
            message = where + "a message is cut short";
            return false;
        }
        for (int i = 0; i < more; ++i) {
            const uint8_t b = r.Byte();
            if (b & 0x80) {
                message = where + "a message is cut short by a status byte";
                return false;
            }
            e.bytes.push_back(b);
        }
        events.push_back(std::move(e));
    }
    // A track without its end event: what it holds still counts.
    return true;
}

}  // namespace

bool MidiFileParse(const uint8_t* data, size_t size, std::vector<MidiTimedByte>& out,
                   std::string& message) {
    out.clear();
    Reader r(data, size);
    if (!r.Has(14) || std::memcmp(data, "MThd", 4) != 0) {
        message = "not a Standard MIDI File (it does not start with an MThd header)";
        return false;
    }
    r.Skip(4);
    const uint32_t headerLength = r.Be(4);
    if (headerLength < 6 || r.Left() < headerLength) {
        message = "not a Standard MIDI File (its header is cut short)";
        return false;
    }
    const uint32_t format = r.Be(2);
    const uint32_t tracks = r.Be(2);
    const uint32_t division = r.Be(2);
    r.Skip(headerLength - 6);
    if (format > 2) {
        message = "a MIDI file of unknown format " + std::to_string(format);
        return false;
    }
    // Microseconds per tick as a fraction: tempo / division, or from SMPTE
    // frames and ticks per frame.
    uint64_t smpteNumerator = 0, smpteDenominator = 0;
    if (division & 0x8000) {
        const int fps = -static_cast<int8_t>(division >> 8);
        const uint32_t perFrame = division & 0xFF;
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || perFrame == 0) {
            message = "a MIDI file with an unknown time division";
            return false;
        }
        // 29 stands for 29.97 frames a second.
        smpteNumerator = fps == 29 ? 1001000000ull : 1000000ull * 1000;
        smpteDenominator = static_cast<uint64_t>(fps == 29 ? 30000 : fps * 1000) * perFrame;
    } else if (division == 0) {
        message = "a MIDI file with no ticks to a quarter note";
        return false;
    }
    std::vector<TrackEvent> events;
    uint32_t found = 0;
    while (r.Has(8) && found < tracks) {
        const bool isTrack = std::memcmp(r.Here(), "MTrk", 4) == 0;
        r.Skip(4);
        const uint32_t length = r.Be(4);
        if (r.Left() < length) {
            message = "track " + std::to_string(found + 1) + " is cut short";
            return false;
        }
        if (isTrack) {
            if (!ParseTrack(r.Here(), length, found, events, message)) return false;
            ++found;
        }
        r.Skip(length);  // chunks of other kinds are skipped
    }
    if (found < tracks) {
        message = "the file holds " + std::to_string(found) + " of its " + std::to_string(tracks) +
                  " tracks";
        return false;
    }
    std::stable_sort(events.begin(), events.end(), [](const TrackEvent& a, const TrackEvent& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
    });
    uint64_t tick = 0, microseconds = 0, remainder = 0;
    uint32_t tempo = 500000;
    uint8_t outStatus = 0;  // running status of the bytes given out
    for (const TrackEvent& e : events) {
        // Ticks to microseconds, the remainder carried so nothing drifts.
        const uint64_t num = smpteDenominator ? smpteNumerator : tempo;
        const uint64_t den = smpteDenominator ? smpteDenominator : division;
        // In steps of at most 2^32 ticks, so the product stays in 64 bits.
        for (uint64_t ticks = e.tick - tick; ticks > 0 && microseconds <= MaxMicroseconds;) {
            const uint64_t step = std::min<uint64_t>(ticks, 0xFFFFFFFFull);
            const uint64_t product = step * num + remainder;  // below 2^32 * 2^30 + 2^32
            microseconds += product / den;
            remainder = product % den;
            ticks -= step;
        }
        tick = e.tick;
        if (microseconds > MaxMicroseconds) {
            message = "a MIDI file whose times run past 31 years";
            return false;
        }
        if (e.tempo) {
            // The remainder was in the old tempo's units: start afresh.
            tempo = e.tempo;
            remainder = 0;
            continue;
        }
        if (e.status) {
            // The status byte as the file has it, or where the merged
            // stream's running status would not give it.
            if (!e.statusSent && outStatus != e.status) out.push_back({microseconds, e.status});
            outStatus = e.status;
        }
        for (const uint8_t b : e.bytes) {
            out.push_back({microseconds, b});
            if (!e.status && b >= 0x80 && b < 0xF8) outStatus = b < 0xF0 ? b : 0;
        }
    }
    return true;
}

bool MidiFileLoad(const std::string& path, std::vector<MidiTimedByte>& out, std::string& message) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        message = path + " cannot be opened: " + std::strerror(errno);
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0);
    if (size < 0 || static_cast<uint64_t>(size) > MaxFileBytes) {
        message = path + " is too large for a MIDI file";
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        message = path + " cannot be read";
        return false;
    }
    if (!MidiFileParse(bytes.data(), bytes.size(), out, message)) {
        message = path + ": " + message;
        return false;
    }
    return true;
}
