// The hard-disk command path: a program of bus operations (command bytes
// with A1 low or high, data read or written in bursts, the status, a reset)
// run against two small images, one of them write-protected.
//
// Each operation is a byte, op % 6: 0 and 1 a command byte (the next input
// byte) with A1 low or high, 2 a read of (next byte + 1) bytes, 3 a write of
// (next byte + 1) bytes taken from the input, 4 the status byte, 5 a reset.
#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "chips/acsi_disk.h"
#include "fuzz/fuzz_support.h"

namespace {

AcsiImages images;
AcsiState state{};

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::vector<uint8_t> disk(64 * AcsiSectorBytes, 0xE5);
    const std::string writable = fuzz::PutInput("disk0.img", disk.data(), disk.size());
    const std::string locked = fuzz::PutInput("disk1.img", disk.data(), disk.size());
    chmod(locked.c_str(), 0444);
    Require(AcsiAttach(images, 0, writable).attached);
    Require(AcsiAttach(images, 1, locked).attached && images[1].readOnly);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AcsiReset(state);
    uint8_t buffer[256];
    size_t i = 0;
    const auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
    while (i < size) {
        const uint8_t op = next() % 6;
        switch (op) {
            case 0:
            case 1:
                AcsiCommandByte(state, images, next(), op == 1);
                break;
            case 2: {
                const size_t n = next() + 1u;
                Require(AcsiReadData(state, images, buffer, n) <= n);
                break;
            }
            case 3: {
                const size_t n = next() + 1u;
                for (size_t k = 0; k < n; ++k) buffer[k] = next();
                Require(AcsiWriteData(state, images, buffer, n) <= n);
                break;
            }
            case 4:
                AcsiReadStatus(state);
                break;
            default:
                AcsiReset(state);
                break;
        }
        Require(state.dataPosition <= state.dataLength && state.dataLength <= AcsiSectorBytes &&
                state.received <= sizeof state.command && state.device < AcsiDevices);
        if (state.phase == AcsiPhase::DataIn || state.phase == AcsiPhase::DataOut)
            Require(images[state.device].file != nullptr);
        if (state.phase == AcsiPhase::DataOut) Require(!images[state.device].readOnly);
    }
    return 0;
}
