// The list of TOS ROM and cartridge images the user has added.
#pragma once

#include <array>
#include <cstdint>
#include <string>

enum RomKind : int32_t { RomKindTos = 0, RomKindDiagnostic = 1, RomKindApplication = 2 };

struct RomEntry {
    int32_t id;
    int32_t kind;
    std::string path;
    bool active;
    std::array<uint8_t, 64> header;
};

// Kind from the first bytes of an image, or -1 when it is not recognised.
int32_t RomKindFromHeader(const uint8_t* header, size_t size);

// Adds an image at the head of the list (inactive). Returns its id, or -1
// when the path is already listed (case-insensitive), cannot be read or is
// of no known kind.
int32_t RomListAdd(const std::string& path);
void RomListDelete(int32_t id);
void RomListClear();  // empties the list and restarts the id counter
int32_t RomListCount();
int32_t RomListIdAt(int32_t position);  // position 0 = head; -1 past the end
std::string RomListPath(int32_t id);
int32_t RomListKind(int32_t id);           // -1 if absent
const uint8_t* RomListHeader(int32_t id);  // 64 bytes, or null
bool RomListIsActive(int32_t id);
// A TOS ROM becomes the only active TOS ROM; a cartridge toggles its flag
// and every other cartridge becomes inactive.
void RomListSetActive(int32_t id);
// First active TOS ROM (cartridges = false) or cartridge (true), or -1.
int32_t RomListActiveId(bool cartridges);
