// Bytes for the tests that compare files and machine states: a whole file
// read into memory, and a 64-bit FNV-1a hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// The file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr uint64_t Fnv1aStart = 0xCBF29CE484222325ull;

// FNV-1a over the bytes, going on from `hash`.
inline uint64_t Fnv1a(const void* data, size_t size, uint64_t hash = Fnv1aStart) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 0x100000001B3ull;
    return hash;
}
