#include "board/rom_list.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace {

std::vector<RomEntry> entries;  // head first
int32_t nextId = 0;

RomEntry* Find(int32_t id) {
    for (RomEntry& e : entries)
        if (e.id == id) return &e;
    return nullptr;
}

bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool IsCartridge(int32_t kind) { return kind == RomKindDiagnostic || kind == RomKindApplication; }

}  // namespace

int32_t RomKindFromHeader(const uint8_t* h, size_t size) {
    if (size >= 2 && h[0] == 0x60 && (h[1] == 0x2E || h[1] == 0x1E)) return RomKindTos;
    if (size >= 4 && h[0] == 0xFA && h[1] == 0x52 && h[2] == 0x23 && h[3] == 0x5F)
        return RomKindDiagnostic;
    if (size >= 4 && h[0] == 0xAB && h[1] == 0xCD && h[2] == 0xEF && h[3] == 0x42)
        return RomKindApplication;
    return -1;
}

int32_t RomListAdd(const std::string& path) {
    for (const RomEntry& e : entries)
        if (SameText(e.path, path)) return -1;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    RomEntry entry{};
    const size_t got = std::fread(entry.header.data(), 1, entry.header.size(), f);
    std::fclose(f);
    entry.kind = RomKindFromHeader(entry.header.data(), got);
    if (entry.kind < 0) return -1;
    entry.id = nextId++;
    entry.path = path;
    entry.active = false;
    entries.insert(entries.begin(), entry);
    return entry.id;
}

void RomListDelete(int32_t id) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [id](const RomEntry& e) { return e.id == id; }),
                  entries.end());
}

void RomListClear() {
    entries.clear();
    nextId = 0;
}

int32_t RomListCount() { return static_cast<int32_t>(entries.size()); }

int32_t RomListIdAt(int32_t position) {
    if (position < 0 || position >= RomListCount()) return -1;
    return entries[static_cast<size_t>(position)].id;
}

std::string RomListPath(int32_t id) {
    const RomEntry* e = Find(id);
    return e ? e->path : std::string();
}

int32_t RomListKind(int32_t id) {
    const RomEntry* e = Find(id);
    return e ? e->kind : -1;
}

const uint8_t* RomListHeader(int32_t id) {
    const RomEntry* e = Find(id);
    return e ? e->header.data() : nullptr;
}

bool RomListIsActive(int32_t id) {
    const RomEntry* e = Find(id);
    return e && e->active;
}

void RomListSetActive(int32_t id) {
    RomEntry* target = Find(id);
    if (!target) return;
    if (target->kind == RomKindTos) {
        for (RomEntry& e : entries)
            if (e.kind == RomKindTos) e.active = false;
        target->active = true;
    } else {
        const bool now = !target->active;
        for (RomEntry& e : entries)
            if (IsCartridge(e.kind)) e.active = false;
        target->active = now;
    }
}

int32_t RomListActiveId(bool cartridges) {
    for (const RomEntry& e : entries)
        if (e.active && (cartridges ? IsCartridge(e.kind) : e.kind == RomKindTos)) return e.id;
    return -1;
}
