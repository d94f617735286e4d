// The MIDI file reader, and the writer over what it read: a file that reads
// gives bytes in time order, and writing them gives a file that reads back
// with as many bytes (plus a status byte at most for each one).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/midi_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<MidiTimedByte> bytes;
    std::string message;
    if (!MidiFileParse(data, size, bytes, message)) {
        if (message.empty()) std::abort();
        return 0;
    }
    MidiFileWriter writer;
    uint64_t last = 0;
    for (const MidiTimedByte& b : bytes) {
        if (b.microseconds < last) std::abort();
        last = b.microseconds;
        MidiWriterByte(writer, b.microseconds, b.byte);
    }
    const std::vector<uint8_t> file = MidiWriterFile(writer, last);
    std::vector<MidiTimedByte> again;
    if (!MidiFileParse(file.data(), file.size(), again, message)) std::abort();
    if (again.size() < bytes.size() || again.size() > 2 * bytes.size()) std::abort();
    return 0;
}
