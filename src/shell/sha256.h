// SHA-256 (FIPS 180-4), for naming disk images by their contents.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// A digest fed piece by piece.
struct Sha256 {
    void Add(const uint8_t* data, size_t size);
    // The digest of everything added, as 64 lower-case hexadecimal digits.
    std::string FinishHex();
    void Compress();  // one full block into the state

    std::array<uint32_t, 8> state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint8_t block[64] = {};
    size_t used = 0;
    uint64_t total = 0;
};

// The digest of a block of bytes.
std::string Sha256Hex(const uint8_t* data, size_t size);
// The digest of a file's bytes; false when it cannot be read.
bool Sha256File(const std::string& path, std::string& hex);
