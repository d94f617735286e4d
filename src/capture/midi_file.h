// Standard MIDI Files for the MIDI port: what the machine sends written as a
// format-0 file with its real timing, and a file's bytes read back with
// their times to be fed in.
//
// Both sides carry the MIDI byte stream, not notes: the writer cuts the
// stream into the file's events as a MIDI receiver would (channel messages
// with their running status kept as sent, SysEx blocks whole), and anything
// the file cannot hold as an event (system common and real-time bytes,
// stray data bytes) goes in escape events, so the reader gives the same
// bytes back. Two changes are unavoidable: a real-time byte that came inside
// a message is written after it, and after an escape or SysEx event the file
// has no running status, so a running-status message that follows a
// real-time byte gets its status byte written again.
//
// Times are microseconds from the start of the recording; the file counts
// them in milliseconds (500 ticks to a quarter note at 120 beats a minute).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MidiTimedByte {
    uint64_t microseconds;
    uint8_t byte;
    bool operator==(const MidiTimedByte&) const = default;
};

// A file being written: the track's events so far and the message in
// progress.
struct MidiFileWriter {
    std::vector<uint8_t> track;    // events written
    uint64_t lastTick = 0;         // time of the last event written
    uint8_t wireStatus = 0;        // running status of the stream (0: none)
    uint8_t fileStatus = 0;        // running status of the file (0: none)
    std::vector<uint8_t> pending;  // message being collected, as received
    uint8_t pendingStatus = 0;     // its status (the running one when not sent)
    int pendingNeed = 0;           // data bytes it still needs
    bool sysex = false;            // pending is a SysEx block
    uint64_t pendingTime = 0;
    std::vector<MidiTimedByte> deferred;  // real-time bytes that came inside a message
};

// One byte as the machine sent it, at `microseconds` (never earlier than
// the byte before).
void MidiWriterByte(MidiFileWriter& w, uint64_t microseconds, uint8_t byte);
// The whole file: the events so far, what is pending, the end of the track
// at `microseconds`. The writer can go on afterwards.
std::vector<uint8_t> MidiWriterFile(const MidiFileWriter& w, uint64_t microseconds);
// Writes `bytes` to `path` through a temporary file renamed over it; false
// with the reason in `message`.
bool MidiFileSave(const std::string& path, const std::vector<uint8_t>& bytes, std::string& message);

// The bytes of a Standard MIDI File (format 0, 1 or 2; the tracks of the
// latter two merged by time) with their times, tempo changes applied. False
// with the reason in `message` for data that is not such a file.
bool MidiFileParse(const uint8_t* data, size_t size, std::vector<MidiTimedByte>& out,
                   std::string& message);
// MidiFileParse of a file; `message` names the file.
bool MidiFileLoad(const std::string& path, std::vector<MidiTimedByte>& out, std::string& message);
