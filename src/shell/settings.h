// The program's persistent options, kept in plain globals, loaded once at
// start-up and saved once at exit through a settings store.
#pragma once

#include <string>

struct Settings {
    // Graphics
    int forceVblSync = 0;
    int frameSkip = 0;
    int videoDevice = 0;
    int videoAdapter = 0;
    int videoRefresh = 0;
    int fullscreen = 0;
    int askFullscreen = 1;
    int confirmQuit = 1;
    int forceDesktop = 1;  // full screen in the desktop's own mode unless the mode list is chosen
    int currentSlot = -1;  // "nCurrentSlot": written at exit, never read back
    // Machine
    int ramSize = 2;
    int fastDisk = 0;
    int ymSound = 1;
    int dacSound = 1;
    int lowPass = 1;
    int profile = 0;
    int soundDebug = 0;
    int diskSound = 1;
    int machine = 0;
    int monitor = 0;  // 0: colour, 1: monochrome
    int dontShow = 0;
    int soundStickyFocus = 0;
    int defaultMemRun = 1;
    int useJoystick = 0;
    int arrowForJoystick = 1;
    int useTexture = 0;
    int useTextureFiltering = 0;
    int wholeNumberScaling = 0;  // the picture grows by whole numbers only
    int softwareMode = 1;
    int rewind = 1;            // keep recent states to step back through
    int rewindSeconds = 30;    // of history at 50 frames a second
    int rewindMegabytes = 64;  // the most memory the history may hold
    // Disks
    std::string driveA;
    std::string driveB;
    std::string directory;
    int autoInsertDiskA = 1;
    int floppyAProtected = 0;
    int autoAskReset = 1;
    std::string hostDrive;  // the host folder shown to TOS as drive C:, empty for none
};

extern Settings settings;

// A settings back end: a table of operations in this order.
struct SettingsStore {
    bool (*open)(const std::string& location);
    void (*close)();
    void (*openSection)(const std::string& name, bool forWriting);
    void (*closeSection)();
    int (*readInt)(const std::string& name, int defaultValue);
    std::string (*readText)(const std::string& name, size_t capacity,
                            const std::string& defaultValue);
    void (*writeInt)(const std::string& name, int value);
    void (*writeText)(const std::string& name, const std::string& text);
};

// The INI file store: sections and keys matched without regard to case; the
// file is written at close through a temporary file and a rename.
extern const SettingsStore IniStore;

// The registry store on Windows (the key SettingsRegistryKey under
// HKEY_CURRENT_USER, a subkey per section); null on other systems, where the
// file alone holds the settings.
const SettingsStore* SettingsRegistry();
extern const char* const SettingsRegistryKey;  // "SOFTWARE\Tavro"

// "Tavro.ini" in the program's folder.
std::string SettingsFile();

// Loads from the INI file, or from the registry when there is no file and
// the system has one (defaults where a key is missing or a value does not
// parse, has the wrong type or is out of range) and fills the ROM list.
void LoadSettings();
// Writes every section in the order ROMS, Graphics, Machine, Disks, to the
// file and then to the registry where there is one. Returns false when the
// file could not be written.
bool SaveSettings();
