// Writes the seed corpus of every fuzz target, <folder>/<target>/<name>,
// from the fixtures the tests build: small disk images, zip archives, FDI
// files, a snapshot of the boot ROM running, settings files, ROM images,
// input scripts and input movies.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "board/machine_setup.h"
#include "board/reset.h"
#include "board/rom_list.h"
#include "board/scheduler.h"
#include "capture/midi_file.h"
#include "floppy/floppy_test_support.h"
#include "host/headless/headless.h"
#include "host/host.h"
#include "rom/boot_rom_image.h"
#include "shell/settings.h"
#include "snapshot/slots.h"
#include "snapshot/snapshot.h"

namespace fs = std::filesystem;
using namespace floppy_test;

namespace {

fs::path root;
bool ok = true;

void Seed(const char* target, const std::string& name, const Bytes& bytes) {
    const fs::path folder = root / target;
    fs::create_directories(folder);
    if (!WriteFile((folder / name).string(), bytes)) {
        std::fprintf(stderr, "cannot write %s/%s\n", target, name.c_str());
        ok = false;
    }
}

void Seed(const char* target, const std::string& name, const std::string& text) {
    Seed(target, name, Bytes(text.begin(), text.end()));
}

// A program of the hard-disk target: the command block (first byte with A1
// low), `reads` reads of 256 bytes, `writes` writes of 256 bytes, the status.
Bytes AcsiProgram(const Bytes& command, int reads, int writes) {
    Bytes p;
    for (size_t i = 0; i < command.size(); ++i) {
        p.push_back(i == 0 ? 0 : 1);
        p.push_back(command[i]);
    }
    for (int r = 0; r < reads; ++r) p.insert(p.end(), {2, 255});
    for (int w = 0; w < writes; ++w) {
        p.insert(p.end(), {3, 255});
        p.insert(p.end(), 256, static_cast<uint8_t>(w));
    }
    p.push_back(4);
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    root = argv[1];
    const TempDir work;
    if (work.path.empty() || !BuildMachine(MachineConfig{})) return 1;

    // Disk images.
    Seed("disk_image", "plain.st", SectorDump(2, 1, 9));
    Seed("disk_image", "boot.st", DumpWithBootSector(3, 2, 10));
    Seed("disk_image", "raw.msa", RawMsa(SectorDump(2, 2, 9), 2, 2, 9));
    Seed("disk_image", "packed.msa", PackedMsa(3, 1, 11));
    Seed("disk_image", "disk.dim", DimImage(2, 2, 9));
    // FDI files without their 25-byte signature, which the target adds.
    const Bytes fdi = SmallFdi();
    Seed("fdi", "small.fdi", Bytes(fdi.begin() + 25, fdi.end()));
    // Zip archives holding a disk image, stored and deflated.
    const Bytes st = SectorDump(2, 1, 9);
    Seed("zip", "deflated.zip", BuildZip({{"disk.st", st}}));
    Seed("zip", "stored.zip", BuildZip({{"readme.txt", Bytes(40, 'x'), 0}, {"DISK.ST", st, 0}}));
    Seed("zip", "two.zip", BuildZip({{"a.msa", RawMsa(st, 2, 1, 9)}, {"disk.st", st}}));

    // A snapshot of the boot ROM running, with a disk in the drive.
    const std::string rom = work.File("TavroDefault.ROM");
    const std::string disk = work.File("disk.st");
    if (!WriteFile(rom, Bytes(BootRomImage, BootRomImage + BootRomImageSize)) ||
        !WriteFile(disk, DumpWithBootSector(80, 2, 9)) || LoadRom(rom) <= 0 ||
        !InsertImage(disk.c_str()))
        return 1;
    HostSelect(&HeadlessHost);
    HeadlessReset();
    MachineReset(true);
    for (int frame = 0; frame < 10; ++frame) FrameLoop(nullptr);
    const std::string shot = work.File("machine.Tavro");
    if (!SnapshotSave(shot)) return 1;
    Seed("snapshot", "boot.Tavro", ReadFile(shot));
    EjectImage();

    // Settings files: one as the program writes it with a ROM list, one by hand.
    SetProgramFolder(work.path.string());
    settings = Settings{};
    const int32_t id = RomListAdd(rom);
    RomListSetActive(id);
    settings.driveA = disk;
    if (!SaveSettings()) return 1;
    Seed("settings", "saved.ini", ReadFile(work.File("Tavro.ini")));
    Seed("settings", "hand.ini",
         "; by hand\n[roms]\ncount=2\nROM0=" + rom +
             "\nActive0=1\nROM1=missing.img\n[Graphics]\nFrameSkip=300\nbFullscreen=yes\n"
             "[Machine]\nRAMSize=-1\nbRewind=x\nRewindSeconds=9999\nRewindMemoryMB=-8\n"
             "[Disks]\nDriveA=\n");

    // ROM images: the boot ROM, and its first kilobytes alone, also at the
    // other base.
    const Bytes boot(BootRomImage, BootRomImage + BootRomImageSize);
    Seed("rom", "boot.rom", boot);
    Seed("rom", "start_fc.img", Bytes(boot.begin(), boot.begin() + 1024));
    Bytes moved(boot.begin(), boot.begin() + 2048);
    moved[9] = 0xE0;  // base 0xE00000
    moved[10] = 0x00;
    Seed("rom", "start_e0.img", moved);

    // Input scripts.
    Seed("input_script", "keys.txt",
         "# a key, the mouse and the clock\n0 press 0x1E\n\n2 release 030\n2 mouse -4 9\n"
         "2 buttons 1 0\n3 utc 1999-12-31 23:59:58\n");
    Seed("input_script", "joystick.txt",
         "1 joystick 0x81\n4 joystick 0\n5 press 57\n9 release 57\n");

    // Input movies, replayed from the fuzz target's own "start.snapshot".
    const std::string sha(64, '0');
    Seed("movie", "every_line.tmv",
         "TavroMovie 1\n# every kind of line\nsnapshot start.snapshot\narrows cursor\n"
         "fast-disk 1\nwrite-protect 0\nsound 1 0 1 1\n0 held 1 0 30 0x2A\n0 press 57\n"
         "1 release 57\n1 buttons 0 1\n2 mouse -300 7\n2 joystick 0x81\n"
         "3 utc 2031-05-17 14:22:08\n4 eject\n5 insert " +
             sha + " missing.st\n6 reset warm\n7 reset cold\n12 end\n");
    Seed("movie", "cut_short.tmv",
         "TavroMovie 1\nsnapshot start.snapshot\n0 held 0 0\n3 mouse 5 5\n");
    Seed("movie", "keys.tmv",
         "TavroMovie 1\nsnapshot start.snapshot\n0 held 0 0\n2 press 30\n2 release 30\n"
         "2 press 31\n5 release 31\n19 end\n");
    // Hard-disk command programs: device 0 writable, device 1 write-protected.
    Seed("acsi", "inquiry", AcsiProgram({0x12, 0, 0, 0, 36, 0}, 1, 0));
    Seed("acsi", "read6", AcsiProgram({0x08, 0, 0, 3, 2, 0}, 4, 0));
    Seed("acsi", "write10", AcsiProgram({0x1F, 0x2A, 0, 0, 0, 0, 9, 0, 0, 2, 0}, 0, 4));
    Seed("acsi", "protected", AcsiProgram({0x20 | 0x0A, 0, 0, 1, 1, 0}, 0, 2));
    Bytes several = AcsiProgram({0x1F, 0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 0);
    for (const Bytes& more :
         {AcsiProgram({0x1A, 0, 0x3F, 0, 255, 0}, 1, 0), AcsiProgram({0x04, 0, 0, 0, 0, 0}, 0, 0),
          AcsiProgram({0x03, 0, 0, 0, 18, 0}, 1, 0)})
        several.insert(several.end(), more.begin(), more.end());
    Seed("acsi", "several", several);
    // MIDI files: one as the writer makes it, one of two tracks by hand.
    MidiFileWriter midi;
    const uint8_t sent[] = {0x90, 0x3C, 0x40, 0x3E, 0x40, 0xF8, 0xF0, 0x43, 0x10,
                            0xF7, 0xC0, 0x05, 0xF2, 0x01, 0x02, 0x80, 0x3C, 0x00};
    for (size_t i = 0; i < sizeof sent; ++i) MidiWriterByte(midi, i * 20000, sent[i]);
    Seed("midi_file", "written.mid", MidiWriterFile(midi, 1000000));
    Seed("midi_file", "two_tracks.mid",
         Bytes{'M', 'T',  'h',  'd',  0,    0,    0,    6,    0,   1,   0,    2,    0,
               96,  'M',  'T',  'r',  'k',  0,    0,    0,    11,  0,   0xFF, 0x51, 3,
               7,   0xA1, 0x20, 0,    0xFF, 0x2F, 0,    'M',  'T', 'r', 'k',  0,    0,
               0,   11,   0,    0x91, 0x40, 0x7F, 0x60, 0x40, 0,   0,   0xFF, 0x2F, 0});
    return ok ? 0 : 1;
}
