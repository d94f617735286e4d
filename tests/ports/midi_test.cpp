// The MIDI port's sequencer client: without a sequencer, one message and a
// port that takes and gives nothing; with one (the snd-seq-dummy module or a
// sound card), two clients connected as aconnect would, bytes both ways.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/host_midi.h"

namespace {

std::vector<uint8_t> ReadMidi(HostMidi& m, size_t want) {
    std::vector<uint8_t> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (got.size() < want && std::chrono::steady_clock::now() < end) {
        uint8_t buffer[64];
        const size_t n = HostMidiRead(m, buffer, sizeof buffer);
        got.insert(got.end(), buffer, buffer + n);
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return got;
}

TEST(HostMidi, WithoutSequencerSaysSoOnce) {
    if (std::filesystem::exists("/dev/snd/seq")) GTEST_SKIP() << "this machine has a sequencer";
    HostMidi midi;
    std::string message;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(HostMidiOpen(midi, message));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the library printed its own error";
#ifdef TAVRO_HAS_ALSA
    EXPECT_EQ(message, "no sequencer");
#else
    EXPECT_EQ(message.rfind("no sequencer", 0), 0u) << message;
#endif
    EXPECT_FALSE(HostMidiIsOpen(midi));
    EXPECT_EQ(HostMidiAddress(midi), "");
    const uint8_t note[] = {0x90, 0x3C, 0x40};
    HostMidiWrite(midi, note, sizeof note);
    uint8_t b;
    EXPECT_EQ(HostMidiRead(midi, &b, 1), 0u);
    EXPECT_FALSE(HostMidiConnect(midi, 14, 0));
}

TEST(HostMidi, BytesBothWaysThroughTheSequencer) {
    HostMidi a, b;
    std::string message;
    if (!HostMidiOpen(a, message)) GTEST_SKIP() << message;
    ASSERT_TRUE(HostMidiOpen(b, message)) << message;
    ASSERT_TRUE(HostMidiConnect(a, b.client, b.port));
    // Running status comes out with every status byte; SysEx whole.
    const std::vector<uint8_t> sent = {0x90, 0x3C, 0x40, 0x3E, 0x40, 0xF0, 0x43,
                                       0x10, 0x4C, 0x00, 0xF7, 0xC2, 0x05};
    HostMidiWrite(a, sent.data(), sent.size());
    EXPECT_EQ(ReadMidi(b, 14), (std::vector<uint8_t>{0x90, 0x3C, 0x40, 0x90, 0x3E, 0x40, 0xF0, 0x43,
                                                     0x10, 0x4C, 0x00, 0xF7, 0xC2, 0x05}));
    const std::vector<uint8_t> back = {0xB1, 0x07, 0x64};
    HostMidiWrite(b, back.data(), back.size());
    EXPECT_EQ(ReadMidi(a, 3), back);
    EXPECT_NE(HostMidiAddress(a), "");
    HostMidiClose(a);
    HostMidiClose(b);
}

}  // namespace
