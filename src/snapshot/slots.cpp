#include "snapshot/slots.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "snapshot/chunks.h"
#include "snapshot/snapshot.h"

const char* const DefaultSnapshot = "MemoryShot/DefaultSnapshot.Tavro";

namespace {

std::filesystem::path programFolder = ".";

bool ValidSlot(int n) { return n >= 0 && n < SlotCount; }

void EnsureFolder(const std::string& file) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
}

}  // namespace

void SetProgramFolder(const std::string& folder) { programFolder = folder; }

std::string ProgramFile(const std::string& relativePath) {
    return (programFolder / relativePath).string();
}

std::string SlotPath(int n) {
    char name[64];
    std::snprintf(name, sizeof name, "MemoryShot/TavroMemoryShot_%d.Tavro", n + 1);
    return name;
}

bool SlotLoad(int n) { return ValidSlot(n) && SnapshotLoad(ProgramFile(SlotPath(n))); }

bool SlotSave(int n) {
    if (!ValidSlot(n)) return false;
    const std::string file = ProgramFile(SlotPath(n));
    EnsureFolder(file);
    return SnapshotSave(file);
}

bool SlotErase(int n) {
    if (!ValidSlot(n)) return false;
    std::error_code ec;
    return std::filesystem::remove(ProgramFile(SlotPath(n)), ec) && !ec;
}

bool SlotReadPreview(int n) {
    return ValidSlot(n) && SnapshotReadPreview(ProgramFile(SlotPath(n)));
}

bool DefaultSnapshotLoad() {
    if (!SnapshotLoad(ProgramFile(DefaultSnapshot))) return false;
    std::memcpy(previews.live, previews.slot, sizeof previews.live);
    return true;
}

bool DefaultSnapshotSave() {
    const std::string file = ProgramFile(DefaultSnapshot);
    EnsureFolder(file);
    return SnapshotSave(file);
}
