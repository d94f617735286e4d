// Ten numbered snapshot slots and the default snapshot kept across runs.
#pragma once

#include <string>

constexpr int SlotCount = 10;
extern const char* const DefaultSnapshot;  // "MemoryShot/DefaultSnapshot.Tavro"

// The folder of the program's own files (settings, snapshots, screenshots);
// slot paths are relative to it. Default: the current folder.
void SetProgramFolder(const std::string& folder);
std::string ProgramFile(const std::string& relativePath);

// "MemoryShot/TavroMemoryShot_%d.Tavro" with n + 1 (slot 0 is _1).
std::string SlotPath(int n);

bool SlotLoad(int n);
bool SlotSave(int n);
bool SlotErase(int n);        // true when the file existed and was deleted
bool SlotReadPreview(int n);  // previews.slot holds the slot's picture on success

// Start-up: loads the default snapshot; on success previews.live takes the
// restored picture. Exit: saves it whatever the machine's state.
bool DefaultSnapshotLoad();
bool DefaultSnapshotSave();
