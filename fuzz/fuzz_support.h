// Shared steps of the fuzz targets: a private folder for the input files,
// and the disk image exercise of the floppy readers.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "board/machine_setup.h"
#include "board/reset.h"
#include "board/scheduler.h"
#include "bus/memory.h"
#include "floppy/disk_image.h"
#include "host/headless/headless.h"
#include "host/host.h"
#include "rom/boot_rom_image.h"
#include "shell/settings.h"
#include "snapshot/chunks.h"
#include "snapshot/snapshot.h"

namespace fuzz {

// A folder of this process in memory (/dev/shm) where there is one, else
// under the system's temporary folder; removed at exit. Every execution
// writes its input there, and the disk write-back syncs its file.
inline const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "tavro-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Folder(), ec);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// Writes prefix and input into `name` in the folder; returns its path.
inline std::string PutInput(const char* name, const uint8_t* data, size_t size,
                            const char* prefix = "", size_t prefixSize = 0) {
    const std::string path = (Folder() / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (prefixSize) std::fwrite(prefix, 1, prefixSize, f);
    if (size) std::fwrite(data, 1, size, f);
    if (std::fclose(f) != 0) std::abort();
    return path;
}

// Write Track data of one 9-sector track at `address` of emulated RAM.
inline void PutTrackData(uint32_t address) {
    uint32_t a = address;
    auto put = [&a](uint8_t b, int count = 1) {
        for (int i = 0; i < count; ++i) RamByte(a++) = b;
    };
    put(0x4E, 60);
    for (int s = 1; s <= 9; ++s) {
        put(0xF5, 3);
        put(0xFE);
        put(1);
        put(0);
        put(static_cast<uint8_t>(s));
        put(2);
        put(0xF7);
        put(0x4E, 22);
        put(0xF5, 3);
        put(0xFB);
        for (int i = 0; i < 512; ++i) put(static_cast<uint8_t>(s + i));
        put(0xF7);
        put(0x4E, 40);
    }
    while (a < address + WriteTrackBytes) put(0x4E);
}

// The machine of the disk image targets, with Write Track data in RAM.
inline void DiskMachine() {
    if (!BuildMachine(MachineConfig{})) std::abort();
    settings = Settings{};
    PutTrackData(0x20000);
}

// Identification, insertion, the sectors of the image's geometry read, a
// sector and a track written, and the write-back at the eject.
inline void ExerciseDiskImage(const std::string& path) {
    DiskImageInfo info{};
    IdentifyImage(path.c_str(), info);
    if (InsertImage(path.c_str())) {
        const int tracks = machine.driveA.tracks < 86 ? machine.driveA.tracks + 1 : 86;
        const int sides = machine.driveA.sides < 2 ? machine.driveA.sides + 1 : 3;
        for (int t = 0; t < tracks; ++t)
            for (int h = 0; h < sides; ++h)
                for (int s = 0; s <= 12; ++s) ReadSector(t, h, s);
        WriteSector(0, 0, 1, 0x1000);
        FormatTrack(1, 0, 0x20000);
    }
    EjectImage();
}

// A machine running the built-in boot ROM for a few frames, on the headless
// host, saved as `name` in the folder (its path returned) so that every
// execution can start from it. Disks named by a snapshot are not inserted:
// a fuzzed path could name any file of this computer, and a written disk is
// written back.
inline std::string BootRomBaseline(const char* name) {
    if (!BuildMachine(MachineConfig{})) std::abort();
    settings = Settings{};
    HostSelect(&HeadlessHost);
    HeadlessReset();
    const std::string rom = PutInput("TavroDefault.ROM", BootRomImage, BootRomImageSize);
    if (LoadRom(rom) <= 0) std::abort();
    MachineReset(true);
    for (int frame = 0; frame < 5; ++frame) FrameLoop(nullptr);
    snapshotLoadOptions.insertsDisks = false;
    const std::string baseline = (Folder() / name).string();
    if (!SnapshotSave(baseline)) std::abort();
    return baseline;
}

}  // namespace fuzz
