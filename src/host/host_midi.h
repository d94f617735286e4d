// The host's end of the ST's MIDI port through the ALSA sequencer: a client
// ("Tavro") with one port ("Tavro MIDI") that other programs connect to a
// synthesizer or a keyboard (aconnect, or any patch bay). Raw bytes both
// ways: what the ST sends is cut into sequencer events, and events that
// arrive are turned back into bytes with their status bytes. Nothing waits.
//
// Builds without ALSA (Windows, the web page) have no sequencer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct HostMidi {
    void* seq = nullptr;      // the sequencer handle
    void* encoder = nullptr;  // bytes to events
    void* decoder = nullptr;  // events to bytes
    int client = -1;          // our client and port numbers, as aconnect shows them
    int port = -1;
    std::vector<uint8_t> received;  // bytes of an event not yet read
    size_t dropped = 0;             // events the sequencer could not take
};

// Opens the client and its port; false with the reason in `message`: "no
// sequencer" where there is none (no /dev/snd/seq).
bool HostMidiOpen(HostMidi& midi, std::string& message);
void HostMidiClose(HostMidi& midi);
inline bool HostMidiIsOpen(const HostMidi& midi) { return midi.seq != nullptr; }
// "client:port" as aconnect takes it, empty when closed.
std::string HostMidiAddress(const HostMidi& midi);

// Bytes from the ST, sent to every program connected to the port.
void HostMidiWrite(HostMidi& midi, const uint8_t* data, size_t size);
// Bytes that arrived from connected programs, up to `size`.
size_t HostMidiRead(HostMidi& midi, uint8_t* out, size_t size);

// Connects our port's output to another client's port and that port's
// output to ours (what aconnect does twice); false when the sequencer
// refuses.
bool HostMidiConnect(HostMidi& midi, int client, int port);
