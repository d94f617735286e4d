// The menu's pages: disk (1), options (2), snapshots and recording (3). Each
// is a control list driven by its page procedure (shell/dialog.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Page;

// Control ids of the disk page.
namespace DiskPageIds {
constexpr int Tree = 1005, List = 1029, Insert = 1007, Eject = 1006, DiskPicture = 1043,
              NoDiskPicture = 1044, Protect = 1011, ImageName = 1050, FileName = 1019,
              FileSize = 1020, FileFormat = 1021, Tracks = 1022, Sectors = 1023, Sides = 1024,
              Capacity = 1026, Compression = 1027, WriteFlush = 1028, WarmReset = 1169,
              ColdReset = 1170, AutoInsert = 1198, AskReset = 1199, Version = 1203;
}

// Control ids of the options page.
namespace OptionsPageIds {
constexpr int Stfm = 1149, Ste = 1150, Ram512 = 1145, Ram1M = 1146, Ram2M = 1147, Ram4M = 1148,
              RealTime = 1153, UltraFast = 1154, CpuRendering = 1190, GpuRendering = 1191,
              LineNormal = 1192, LineHalf = 1193, LineInterlace = 1194, LineBlend = 1195,
              Bilinear = 1196, Adapter = 1155, Refresh = 1156, VblSync = 1197, FrameSkip = 1161,
              FrameSkipSpin = 1164, Fullscreen = 1199, AskFullscreen = 1198,
              DesktopResolution = 1205, DefaultMemRun = 1200, ConfirmQuit = 1201, YmSound = 1142,
              DacSound = 1144, DiskSound = 1143, LowPass = 1188, StickyFocus = 1207,
              ArrowJoystick = 1189, UseJoystick = 1186, Profile = 1187, SoundDebug = 1184,
              RomList = 1042, Add = 1053, Delete = 1052, SetActive = 1054, TextureInfo = 1204,
              DesktopSize = 1206, MonitorColour = 1208, MonitorMono = 1209, WholeScaling = 1210,
              Rewind = 1211, RewindSeconds = 1212, RewindSecondsSpin = 1213;
}

// Control ids of the snapshot and recording page.
namespace SnapshotPageIds {
constexpr int FirstSlot = 1202, LoadRun = 1168, Overwrite = 1170, Erase = 1175, Preview = 1169,
              PreviewTitle = 1180, RecordStatus = 1182, Screenshot = 1165, Tga = 1166, Gif = 1167,
              Wav = 1173, Ym = 1174, Record = 1171, WaitYm = 1183;
// Input movies: record (then stop) and play, with a line of status.
constexpr int MovieRecord = 1300, MoviePlay = 1301, MovieStatus = 1302;
// Video recording: start (then stop) into the home folder's movies/.
constexpr int VideoRecord = 1303;
}  // namespace SnapshotPageIds

Page MakeDiskPage();
Page MakeOptionsPage();
Page MakeSnapshotPage();

// Puts the debugger and the three pages into the menu (their buttons then
// show; the debugger's only with -debug).
void RegisterMenuPages();

// The folders the disk page's tree starts from: "/", the home folder and the
// volumes (devices and network shares) mounted under /media and /mnt, each
// with a trailing '/'.
std::vector<std::string> DiskTreeRoots();
// Tests choose the roots; an empty list goes back to the host's.
void SetDiskTreeRoots(const std::vector<std::string>& roots);

// The snapshot page's program-wide choices (outlive the page).
struct SnapshotPageState {
    int currentSlot = -1;
    bool recording = false;
    bool pictureGif = true;
    bool soundWav = true;
    bool waitYm = true;
};
extern SnapshotPageState snapshotPage;

// Inserts an image into drive A as "DriveA" (a message box and the drive and
// settings untouched when it cannot be loaded) and, with "AutoAskReset", asks whether to reset and
// run: then the menu closes (the page shown is destroyed) and the machine runs.
enum class DriveAResult { Failed, Inserted, Running };
DriveAResult InsertIntoDriveA(const std::string& path);

// Makes a ROM list entry active: a TOS image is loaded, a cartridge toggles
// and the cartridge area follows; then a cold reset.
void ActivateRom(int32_t id);

// A file dropped onto the window: a disk image (or a zip holding one) goes
// into drive A as the disk page's Insert does; a TOS or cartridge image joins
// the ROM list with the offer to make it active. False when it is neither.
bool DropFile(const std::string& path);
