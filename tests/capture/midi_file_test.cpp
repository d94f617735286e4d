// Standard MIDI Files: the byte stream through the writer and back through
// the reader, the file's own bytes, files made by hand (several tracks,
// tempo changes, SMPTE time), and data that is no MIDI file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture/midi_file.h"
#include "test_bytes.h"

namespace fs = std::filesystem;

namespace {

using Stream = std::vector<MidiTimedByte>;

// Bytes sent one after another from `start`, 320 us apart (31,250 baud).
Stream Sent(uint64_t start, std::initializer_list<uint8_t> bytes) {
    Stream s;
    for (uint8_t b : bytes) {
        s.push_back({start, b});
        start += 320;
    }
    return s;
}
Stream Join(std::initializer_list<Stream> parts) {
    Stream all;
    for (const Stream& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<uint8_t> Write(const Stream& stream, uint64_t end) {
    MidiFileWriter w;
    for (const MidiTimedByte& b : stream) MidiWriterByte(w, b.microseconds, b.byte);
    return MidiWriterFile(w, end);
}

Stream Read(const std::vector<uint8_t>& file) {
    Stream out;
    std::string message;
    EXPECT_TRUE(MidiFileParse(file.data(), file.size(), out, message)) << message;
    return out;
}

std::vector<uint8_t> Bytes(const Stream& s) {
    std::vector<uint8_t> b;
    for (const MidiTimedByte& t : s) b.push_back(t.byte);
    return b;
}

// The times the file keeps: a message's time is its first byte's, in whole
// milliseconds.
std::vector<uint64_t> Times(const Stream& s) {
    std::vector<uint64_t> t;
    for (const MidiTimedByte& b : s) t.push_back(b.microseconds);
    return t;
}

TEST(MidiFile, StreamComesBackUnchanged) {
    struct Case {
        const char* name;
        Stream stream;
        std::vector<uint64_t> times;  // as read back
    } cases[] = {
        {"notes with their status",
         Join({Sent(0, {0x90, 0x3C, 0x40}), Sent(500000, {0x80, 0x3C, 0x00})}),
         {0, 0, 0, 500000, 500000, 500000}},
        {"running status",
         Join({Sent(1000, {0x90, 0x3C, 0x40, 0x3E, 0x40}), Sent(2000, {0x3C, 0x00, 0x3E, 0x00})}),
         {1000, 1000, 1000, 1000, 1000, 2000, 2000, 2000, 2000}},
        {"one-byte messages running",
         Sent(0, {0xC3, 0x05, 0x06, 0x07, 0xD3, 0x40}),
         {0, 0, 0, 0, 1000, 1000}},
        {"SysEx block, then a note",
         Sent(0, {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7, 0x91, 0x40, 0x7F}),
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 2000, 2000, 2000}},
        {"system common",
         Sent(0, {0xF2, 0x10, 0x20, 0xF3, 0x05, 0xF6, 0xF1, 0x31}),
         {0, 0, 0, 0, 0, 1000, 1000, 1000}},
        {"real time between messages",
         Sent(0, {0xF8, 0x90, 0x3C, 0x40, 0xFA, 0xFE, 0xFF}),
         {0, 0, 0, 0, 1000, 1000, 1000}},
        {"stray data bytes", Sent(0, {0x3C, 0x40, 0xB0, 0x07, 0x64}), {0, 0, 0, 0, 0}},
        {"SysEx cut by a status byte",
         Sent(0, {0xF0, 0x01, 0x02, 0x90, 0x3C, 0x40}),
         {0, 0, 0, 0, 0, 0}},
        {"message cut by another", Sent(0, {0x90, 0x3C, 0xB0, 0x07, 0x64}), {0, 0, 0, 0, 0}},
        {"a stray end of SysEx", Sent(0, {0xF7, 0x90, 0x3C, 0x40}), {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Stream back = Read(Write(c.stream, 5000000));
        EXPECT_EQ(Bytes(back), Bytes(c.stream));
        EXPECT_EQ(Times(back), c.times);
    }
}

TEST(MidiFile, RealTimeInsideMessages) {
    // A clock byte inside a note comes after it; the running-status note
    // after an escape event carries its status again.
    const Stream stream = Sent(0, {0x90, 0xF8, 0x3C, 0x40, 0xF8, 0x3E, 0x40});
    EXPECT_EQ(Bytes(Read(Write(stream, 10000))),
              (std::vector<uint8_t>{0x90, 0x3C, 0x40, 0xF8, 0xF8, 0x90, 0x3E, 0x40}));
}

TEST(MidiFile, PauseLongerThanOneDeltaTime) {
    // 80 hours: more than a delta time holds, so empty text events carry
    // the rest, and they end the file's running status.
    const uint64_t later = 80ull * 3600 * 1000000;
    const Stream back =
        Read(Write(Join({Sent(0, {0x90, 0x3C, 0x40}), Sent(later, {0x3C, 0x00})}), later + 1000));
    EXPECT_EQ(Bytes(back), (std::vector<uint8_t>{0x90, 0x3C, 0x40, 0x90, 0x3C, 0x00}));
    EXPECT_EQ(Times(back), (std::vector<uint64_t>{0, 0, 0, later, later, later}));
}

TEST(MidiFile, FileBytes) {
    const Stream stream = Join({Sent(0, {0x90, 0x3C, 0x40}), Sent(500400, {0x80, 0x3C, 0x00})});
    const std::vector<uint8_t> expected = {
        'M',  'T',  'h',  'd',  0,    0,    0,    6,
        0,    0,    0,    1,    0x01, 0xF4,            // format 0, 1 track, 500 ticks
        'M',  'T',  'r',  'k',  0,    0,    0,    21,  // the track
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,      // 500,000 us a quarter note
        0x00, 0x90, 0x3C, 0x40,                        // at 0
        0x83, 0x74, 0x80, 0x3C, 0x00,                  // 500 ms later
        0x83, 0x74, 0xFF, 0x2F, 0x00,                  // end at 1 s
    };
    EXPECT_EQ(Write(stream, 1000000), expected);
    // Written through a temporary file; a folder that is not there is a message.
    std::string pattern = (fs::temp_directory_path() / "tavro-midi-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    std::string message;
    ASSERT_TRUE(MidiFileSave((dir / "out.mid").string(), expected, message)) << message;
    EXPECT_EQ(ReadFileBytes(dir / "out.mid"), expected);
    EXPECT_FALSE(fs::exists(dir / "out.mid.part"));
    EXPECT_FALSE(MidiFileSave((dir / "no" / "out.mid").string(), expected, message));
    EXPECT_NE(message.find("out.mid cannot be written"), std::string::npos) << message;
    Stream loaded;
    ASSERT_TRUE(MidiFileLoad((dir / "out.mid").string(), loaded, message)) << message;
    EXPECT_EQ(loaded, Read(expected));
    fs::remove_all(dir);
}

std::vector<uint8_t> Chunk(const char* tag, std::initializer_list<uint8_t> body) {
    const size_t n = body.size();
    std::vector<uint8_t> c;
    c.reserve(8 + n);
    for (int i = 0; i < 4; ++i) c.push_back(static_cast<uint8_t>(tag[i]));
    for (int shift = 24; shift >= 0; shift -= 8) c.push_back(static_cast<uint8_t>(n >> shift));
    for (uint8_t b : body) c.push_back(b);
    return c;
}
std::vector<uint8_t> File(std::initializer_list<std::vector<uint8_t>> chunks) {
    std::vector<uint8_t> f;
    for (const auto& c : chunks) f.insert(f.end(), c.begin(), c.end());
    return f;
}

TEST(MidiFile, ReadsFilesMadeElsewhere) {
    // Format 1, 96 ticks a quarter: a tempo track (1 s a quarter, then
    // 0.5 s at tick 96), notes with running status in track 2 and a program
    // change in track 3 between them; an unknown chunk skipped.
    const auto format1 = File({
        Chunk("MThd", {0, 1, 0, 3, 0, 96}),
        Chunk("MTrk", {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x60, 0xFF, 0x51, 0x03, 0x07, 0xA1,
                       0x20, 0x00, 0xFF, 0x2F, 0x00}),
        Chunk("XFIH", {1, 2, 3}),
        Chunk("MTrk",
              {0x00, 0x90, 0x3C, 0x40, 0x60, 0x3E, 0x40, 0x30, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}),
        Chunk("MTrk", {0x30, 0xC1, 0x05, 0x00, 0xF0, 0x03, 0x7E, 0x00, 0xF7}),
    });
    const Stream merged = Read(format1);
    EXPECT_EQ(Bytes(merged), (std::vector<uint8_t>{0x90, 0x3C, 0x40, 0xC1, 0x05, 0xF0, 0x7E, 0x00,
                                                   0xF7, 0x90, 0x3E, 0x40, 0x3C, 0x00}));
    EXPECT_EQ(Times(merged),
              (std::vector<uint64_t>{0, 0, 0, 500000, 500000, 500000, 500000, 500000, 500000,
                                     1000000, 1000000, 1000000, 1250000, 1250000}));
    // SMPTE time: 25 frames a second of 40 ticks, one tick a millisecond.
    const auto smpte = File(
        {Chunk("MThd", {0, 0, 0, 1, 0xE7, 40}), Chunk("MTrk", {0x8B, 0x5C, 0xF7, 0x01, 0xFE})});
    EXPECT_EQ(Read(smpte), (Stream{{1500000, 0xFE}}));
}

TEST(MidiFile, RefusesWhatIsNoMidiFile) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        const char* says;
    } cases[] = {
        {"empty", {}, "not a Standard MIDI File"},
        {"a WAV file", File({Chunk("RIFF", {0, 0, 0, 0, 'W', 'A', 'V', 'E'})}),
         "not a Standard MIDI File"},
        {"header cut short",
         {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0},
         "not a Standard MIDI File"},
        {"unknown format", File({Chunk("MThd", {0, 3, 0, 1, 0, 96})}), "format 3"},
        {"no ticks", File({Chunk("MThd", {0, 0, 0, 1, 0, 0})}), "no ticks"},
        {"bad SMPTE rate", File({Chunk("MThd", {0, 0, 0, 1, 0xE0, 4})}), "time division"},
        {"missing track",
         File({Chunk("MThd", {0, 1, 0, 2, 0, 96}), Chunk("MTrk", {0x00, 0xFF, 0x2F, 0x00})}),
         "1 of its 2 tracks"},
        {"track cut short",
         [] {
             auto f = File(
                 {Chunk("MThd", {0, 0, 0, 1, 0, 96}), Chunk("MTrk", {0x00, 0x90, 0x3C, 0x40})});
             f.pop_back();
             return f;
         }(),
         "cut short"},
        {"message cut short",
         File({Chunk("MThd", {0, 0, 0, 1, 0, 96}), Chunk("MTrk", {0x00, 0x90, 0x3C})}),
         "cut short"},
        {"system byte outside an escape",
         File({Chunk("MThd", {0, 0, 0, 1, 0, 96}), Chunk("MTrk", {0x00, 0xFE})}), "system message"},
        {"data without status",
         File({Chunk("MThd", {0, 0, 0, 1, 0, 96}), Chunk("MTrk", {0x00, 0x3C, 0x40})}),
         "no status"},
        {"long delta",
         File({Chunk("MThd", {0, 0, 0, 1, 0, 96}), Chunk("MTrk", {0xFF, 0xFF, 0xFF, 0xFF, 0x7F})}),
         "cut short"},
        {"SysEx longer than the track",
         File({Chunk("MThd", {0, 0, 0, 1, 0, 96}), Chunk("MTrk", {0x00, 0xF0, 0x20, 0x01})}),
         "SysEx event is cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream out;
        std::string message;
        EXPECT_FALSE(MidiFileParse(c.data.data(), c.data.size(), out, message));
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
    // A file names itself in the message.
    std::string message;
    Stream out;
    EXPECT_FALSE(MidiFileLoad("/nonexistent/tune.mid", out, message));
    EXPECT_NE(message.find("/nonexistent/tune.mid"), std::string::npos) << message;
}

}  // namespace
