// A boot floppy and host file helpers for the tests that run programs under
// the TOS.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Whole files of the host, as bytes.
std::string ReadHost(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteHost(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

std::string Bytes(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}


// A double-sided 720 KB floppy with an empty file system whose boot sector
// runs `code` (the checksum made 0x1234), or no code when `code` is empty.
std::string BootFloppy(const std::string& code) {
    std::string image(80 * 2 * 9 * 512, '\0');
    auto le16 = [&](size_t at, int v) {
        image[at] = static_cast<char>(v);
        image[at + 1] = static_cast<char>(v >> 8);
    };
    image[0] = 0x60;
    image[1] = 0x1C;  // bra.s to the code at 0x1E
    le16(0x0B, 512);  // bytes per sector
    image[0x0D] = 2;  // sectors per cluster
    le16(0x0E, 1);    // reserved sectors
    image[0x10] = 2;  // FATs
    le16(0x11, 112);  // root entries
    le16(0x13, 1440);
    image[0x15] = static_cast<char>(0xF9);
    le16(0x16, 3);  // sectors per FAT
    le16(0x18, 9);
    le16(0x1A, 2);
    std::copy(code.begin(), code.end(), image.begin() + 0x1E);
    for (size_t fat : {512u, 512u * 4})
        image[fat] = static_cast<char>(0xF9), image[fat + 1] = image[fat + 2] = '\xFF';
    uint16_t sum = 0;
    for (size_t i = 0; i < 510; i += 2)
        sum = static_cast<uint16_t>(
            sum + (static_cast<uint8_t>(image[i]) << 8 | static_cast<uint8_t>(image[i + 1])));
    const uint16_t last = static_cast<uint16_t>(0x1234 - sum + (code.empty() ? 1 : 0));
    image[510] = static_cast<char>(last >> 8);
    image[511] = static_cast<char>(last);
    return image;
}

}  // namespace
