// Small pieces both sound chips use: a register page whose every offset goes
// to the same four handlers, and the little-endian integers of their
// snapshot payloads.
#pragma once

#include <cstdint>
#include <vector>

#include "bus/io_bus.h"

inline IoRegisterTable UniformPage(IoByteReader byteRead, IoByteWriter byteWrite,
                                   IoWordReader wordRead, IoWordWriter wordWrite) {
    IoRegisterTable t{};
    for (auto& e : t.byteRead) e = byteRead;
    for (auto& e : t.byteWrite) e = byteWrite;
    for (auto& e : t.wordRead) e = wordRead;
    for (auto& e : t.wordWrite) e = wordWrite;
    return t;
}

inline void PutInt32(std::vector<uint8_t>& out, int32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

inline int32_t GetInt32(const uint8_t* p) {
    return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}
