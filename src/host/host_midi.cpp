#include "host/host_midi.h"

#include <algorithm>
#include <cstring>

#ifdef TAVRO_HAS_ALSA
#include <alsa/asoundlib.h>

namespace {

constexpr size_t EventBytes = 4096;  // longer SysEx blocks travel in pieces

snd_seq_t* Seq(const HostMidi& m) { return static_cast<snd_seq_t*>(m.seq); }
snd_midi_event_t* Encoder(const HostMidi& m) { return static_cast<snd_midi_event_t*>(m.encoder); }
snd_midi_event_t* Decoder(const HostMidi& m) { return static_cast<snd_midi_event_t*>(m.decoder); }

// The library's own error printing, silenced while the sequencer is opened:
// a missing sequencer is reported once, by our message.
void Silent(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

bool HostMidiOpen(HostMidi& midi, std::string& message) {
    HostMidiClose(midi);
    snd_seq_t* seq = nullptr;
    snd_lib_error_set_handler(Silent);
    const int opened = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    snd_lib_error_set_handler(nullptr);
    if (opened < 0) {
        message = "no sequencer";
        return false;
    }
    snd_midi_event_t* encoder = nullptr;
    snd_midi_event_t* decoder = nullptr;
    snd_seq_set_client_name(seq, "Tavro");
    const int port =
        snd_seq_create_simple_port(seq, "Tavro MIDI",
                                   SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ |
                                       SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                   SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0 || snd_midi_event_new(EventBytes, &encoder) < 0 ||
        snd_midi_event_new(EventBytes, &decoder) < 0) {
        message = std::string("the MIDI sequencer port cannot be made: ") +
                  snd_strerror(port < 0 ? port : -ENOMEM);
        if (encoder) snd_midi_event_free(encoder);
        snd_seq_close(seq);
        return false;
    }
    snd_midi_event_no_status(decoder, 1);  // every message with its status byte
    midi.seq = seq;
    midi.encoder = encoder;
    midi.decoder = decoder;
    midi.client = snd_seq_client_id(seq);
    midi.port = port;
    return true;
}

void HostMidiClose(HostMidi& midi) {
    if (midi.encoder) snd_midi_event_free(Encoder(midi));
    if (midi.decoder) snd_midi_event_free(Decoder(midi));
    if (midi.seq) snd_seq_close(Seq(midi));
    midi = HostMidi{};
}

void HostMidiWrite(HostMidi& midi, const uint8_t* data, size_t size) {
    if (!midi.seq) return;
    for (size_t i = 0; i < size; ++i) {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        if (snd_midi_event_encode_byte(Encoder(midi), data[i], &ev) != 1) continue;
        snd_seq_ev_set_source(&ev, midi.port);
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        if (snd_seq_event_output_direct(Seq(midi), &ev) < 0) ++midi.dropped;
    }
}

size_t HostMidiRead(HostMidi& midi, uint8_t* out, size_t size) {
    if (!midi.seq) return 0;
    size_t done = 0;
    while (done < size) {
        if (midi.received.empty()) {
            snd_seq_event_t* ev = nullptr;
            if (snd_seq_event_input(Seq(midi), &ev) < 0 || !ev) break;
            unsigned char bytes[EventBytes];
            const long n = snd_midi_event_decode(Decoder(midi), bytes, sizeof bytes, ev);
            if (n > 0) midi.received.assign(bytes, bytes + n);
            continue;
        }
        const size_t n = std::min(size - done, midi.received.size());
        std::memcpy(out + done, midi.received.data(), n);
        midi.received.erase(midi.received.begin(), midi.received.begin() + n);
        done += n;
    }
    return done;
}

bool HostMidiConnect(HostMidi& midi, int client, int port) {
    if (!midi.seq) return false;
    return snd_seq_connect_to(Seq(midi), midi.port, client, port) >= 0 &&
           snd_seq_connect_from(Seq(midi), midi.port, client, port) >= 0;
}

#else

bool HostMidiOpen(HostMidi& midi, std::string& message) {
    HostMidiClose(midi);
    message = "no sequencer (this build has no ALSA)";
    return false;
}
void HostMidiClose(HostMidi& midi) { midi = HostMidi{}; }
void HostMidiWrite(HostMidi&, const uint8_t*, size_t) {}
size_t HostMidiRead(HostMidi&, uint8_t*, size_t) { return 0; }
bool HostMidiConnect(HostMidi&, int, int) { return false; }

#endif

std::string HostMidiAddress(const HostMidi& midi) {
    if (!midi.seq) return "";
    return std::to_string(midi.client) + ":" + std::to_string(midi.port);
}
