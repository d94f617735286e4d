// SHA-256 (FIPS 180-4), for naming disk images by their contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The digest of a block of bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(const uint8_t* data, size_t size);
// The digest of a file's bytes; false when it cannot be read.
bool Sha256File(const std::string& path, std::string& hex);
