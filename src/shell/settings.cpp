/*
 * Moves the options between the global settings and a store, through a SettingsStore table so that
 * the same code serves the INI file and the registry. The INI functions share one in-memory copy
 * of the file: open parses it, a section is selected, keys are read or appended, and close writes
 * the copy out if a section was opened for writing. Calls must keep that order, as reads and
 * writes act on the selected section. LoadSettings also fills the ROM list and passes the joystick
 * options to the input layer; SaveSettings writes the file, then the registry.
 */
#include "shell/settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "board/rom_list.h"
#include "host/input.h"
#include "snapshot/slots.h"

// Holds the defaults from the struct until LoadSettings has run.
Settings settings;

namespace {

// ---------------------------------------------------------------------------
// The INI store: the whole file held in memory while open.

struct IniSection {
    std::string name;
    // In file order. A key may occur twice; FindKey then returns the first.
    std::vector<std::pair<std::string, std::string>> keys;
};

struct IniState {
    std::string path;
    std::vector<IniSection> sections;
    // Points into sections, so adding or erasing a section can leave it dangling; IniOpenSection
    // sets it again after doing either. Null means no section: reads give defaults and writes do
    // nothing.
    IniSection* current = nullptr;
    // Set once a section is opened for writing. Still set after IniClose, it means that the file
    // was not written.
    bool dirty = false;
} ini;

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values other than EOF, which a plain char above
               // 127 may be, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Trim(const std::string& s) {
    // Carriage returns count as blanks, so a file with CRLF line ends parses like one with LF. A
    // text of blanks alone becomes empty.
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// The pointer returned holds only until sections is next changed.
IniSection* FindSection(const std::string& name) {
    for (IniSection& s : ini.sections)
        if (SameName(s.name, name)) return &s;
    return nullptr;
}

const std::string* FindKey(const std::string& name) {
    if (!ini.current) return nullptr;
    for (auto& [key, value] : ini.current->keys)
        if (SameName(key, name)) return &value;
    return nullptr;
}

// Parses the whole file into ini, dropping whatever was held before. A file that is missing or
// cannot be read gives an empty store and still returns true, so the first save can create it.
// Comment lines are not kept and therefore vanish at the next write.
bool IniOpen(const std::string& path) {
    ini = IniState{};
    ini.path = path;
    std::ifstream in(path);
    std::string line;
    IniSection* section = nullptr;
    while (in && std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            const std::string name = Trim(line.substr(1, line.size() - 2));
            // A header that occurs again continues the section already there, so its keys are
            // merged and no second section of that name arises.
            section = FindSection(name);
            if (!section) {
                ini.sections.push_back({name, {}});
                // Taken anew after push_back, which may have moved the sections.
                section = &ini.sections.back();
            }
            continue;
        }
        // The first equals sign splits the line, so a value may contain more of them: "a=b=c"
        // gives key "a" and value "b=c".
        const size_t eq = line.find('=');
        if (!section || eq == std::string::npos) continue;  // lines we cannot use are skipped
        section->keys.emplace_back(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
    }
    return true;
}

// Writes the copy to a temporary file beside the target and renames it over the target, so a write
// that fails halfway leaves the old file whole. After a load nothing is dirty and the file is not
// touched.
void IniClose() {
    if (ini.dirty) {
        std::ostringstream out;
        for (const IniSection& s : ini.sections) {
            out << '[' << s.name << "]\n";
            for (const auto& [key, value] : s.keys) out << key << '=' << value << '\n';
        }
        const std::filesystem::path target(ini.path);
        std::filesystem::path temp = target;
        temp += ".tmp";
        bool ok = false;
        {
            // The inner block closes the stream before the rename, which Windows would refuse for
            // a file still open this way. Binary mode keeps line ends as a single LF everywhere.
            std::ofstream file(temp, std::ios::binary | std::ios::trunc);
            file << out.str();
            // Flushed before the state is tested, so that an error in writing buffered data, such
            // as a full disk, is seen.
            file.flush();
            ok = static_cast<bool>(file);
        }
        std::error_code ec;
        if (ok) std::filesystem::rename(temp, target, ec);
        if (!ok || ec) {
            std::filesystem::remove(temp, ec);
            ini.dirty = true;  // the caller learns of it through SaveSettings
            ini.current = nullptr;
            return;
        }
    }
    ini.dirty = false;
    ini.current = nullptr;
}

void IniOpenSection(const std::string& name, bool forWriting) {
    // For reading, a missing section leaves current null and each key takes its default.
    IniSection* s = FindSection(name);
    if (forWriting) {
        // Saving rewrites the section from scratch, at the end of the file.
        ini.sections.erase(
            std::remove_if(ini.sections.begin(), ini.sections.end(),
                           [&](const IniSection& x) { return SameName(x.name, name); }),
            ini.sections.end());
        // Erasing has shifted the later sections, so the pointer found above is stale and is
        // replaced by the new last one. Sections this program does not write keep their place
        // ahead of it.
        ini.sections.push_back({name, {}});
        s = &ini.sections.back();
        ini.dirty = true;
    }
    ini.current = s;
}

void IniCloseSection() { ini.current = nullptr; }

// Takes a value only if all of it is a decimal number that fits an int: "12" gives 12, while
// "12abc", "0x10" and an empty value give the default.
int IniReadInt(const std::string& name, int defaultValue) {
    const std::string* v = FindKey(name);
    if (!v || v->empty()) return defaultValue;
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(v->c_str(), &end, 10);
    // errno catches numbers too large for a long; the INT limits matter where long is wider than
    // int.
    if (errno || *end || n < INT_MIN || n > INT_MAX) return defaultValue;
    return static_cast<int>(n);
}

std::string IniReadText(const std::string& name, size_t capacity, const std::string& defaultValue) {
    const std::string* v = FindKey(name);
    std::string text = v ? *v : defaultValue;
    // The capacity counts a terminating zero, as for a C buffer: 256 keeps at most 255 bytes. Zero
    // means no limit. A key present with an empty value gives empty text, not the default.
    if (capacity > 0 && text.size() > capacity - 1) text.resize(capacity - 1);
    return text;
}

// Appends without looking for an earlier key of that name. This relies on the section having been
// emptied by IniOpenSection and on each key being written once.
void IniWriteInt(const std::string& name, int value) {
    if (ini.current) ini.current->keys.emplace_back(name, std::to_string(value));
}

void IniWriteText(const std::string& name, const std::string& text) {
    if (!ini.current) return;
    // One line per key: line breaks in a path cannot be kept.
    std::string clean = text;
    // A raw line break would end the value early, and the rest would be read as a line of its own.
    std::replace(clean.begin(), clean.end(), '\n', ' ');
    std::replace(clean.begin(), clean.end(), '\r', ' ');
    ini.current->keys.emplace_back(name, clean);
}

// A value outside [low, high] takes the default.
int Ranged(const SettingsStore& s, const char* name, int defaultValue, int low, int high) {
    // Out of range is not clamped to the nearest limit: a FrameSkip of 150 with limits 0 to 100
    // becomes the default 0, not 100.
    const int v = s.readInt(name, defaultValue);
    return v < low || v > high ? defaultValue : v;
}
// Any number other than zero counts as on, so the field holds exactly 0 or 1.
int Switch(const SettingsStore& s, const char* name, int defaultValue) {
    return s.readInt(name, defaultValue) != 0 ? 1 : 0;
}

}  // namespace

// Filled by position, so the entries must stay in the order of the SettingsStore members.
const SettingsStore IniStore = {IniOpen,    IniClose,    IniOpenSection, IniCloseSection,
                                IniReadInt, IniReadText, IniWriteInt,    IniWriteText};

const char* const SettingsRegistryKey = "SOFTWARE\\Tavro";

#ifndef _WIN32
// With null here, LoadSettings always takes the file and SaveSettings skips its second write.
const SettingsStore* SettingsRegistry() { return nullptr; }
#endif

std::string SettingsFile() { return ProgramFile("Tavro.ini"); }

void LoadSettings() {
    // The file wins when it exists.
    const SettingsStore* registry = SettingsRegistry();
    // A file that exists but cannot be opened for reading counts as absent.
    const bool fromFile = !registry || std::ifstream(SettingsFile()).is_open();
    const SettingsStore& s = fromFile ? IniStore : *registry;
    // A fresh object, so a missing key gives the built-in default whatever settings holds at the
    // time.
    Settings d;  // defaults
    // The result is not needed: if the registry key cannot be opened, its sections stay closed and
    // the reads below return their defaults.
    s.open(fromFile ? SettingsFile() : std::string(SettingsRegistryKey));

    s.openSection("ROMS", false);
    // A count beyond what the file can hold still reads every entry there
    // is (missing keys are skipped), so that the next save keeps them.
    constexpr int MaxRomEntries = 65536;
    // A negative count becomes 0 and a count of 70000 becomes 65536, which bounds the loop.
    const int count = std::clamp(s.readInt("Count", 0), 0, MaxRomEntries);
    char key[32];
    // Runs downwards, as WriteSections does: with a count of 3, ROM2 is added first and ROM0 last.
    for (int i = count - 1; i >= 0; --i) {
        std::snprintf(key, sizeof key, "ROM%d", i);
        const std::string path = s.readText(key, 256, "");
        // An empty path or a refused ROM leaves id negative, and its Active flag is then not
        // looked at.
        const int32_t id = path.empty() ? -1 : RomListAdd(path);
        std::snprintf(key, sizeof key, "Active%d", i);
        if (id >= 0 && s.readInt(key, 0) != 0) RomListSetActive(id);
    }
    s.closeSection();

    s.openSection("Graphics", false);
    settings.forceVblSync = Switch(s, "ForceVBLSync", d.forceVblSync);
    settings.frameSkip = Ranged(s, "FrameSkip", d.frameSkip, 0, 100);
    settings.videoDevice = s.readInt("VideoDevice", d.videoDevice);
    settings.videoAdapter = Ranged(s, "VideoAdapter", d.videoAdapter, 0, 64);
    settings.videoRefresh = Ranged(s, "VideoRefresh", d.videoRefresh, 0, 1000);
    settings.fullscreen = Switch(s, "bFullscreen", d.fullscreen);
    settings.askFullscreen = Switch(s, "bAskFullscreen", d.askFullscreen);
    settings.confirmQuit = Switch(s, "bConfirmQuit", d.confirmQuit);
    settings.forceDesktop = Switch(s, "bForceDesktop", d.forceDesktop);
    // The stored value is dropped; every run starts with -1.
    s.readInt("nCurrentSlot", 0);
    settings.currentSlot = -1;
    s.closeSection();

    s.openSection("Machine", false);
    // Only the two low bits count, so the result is 0 to 3 for any input: 5 becomes 1, not the
    // default.
    settings.ramSize = s.readInt("RAMSize", d.ramSize) & 3;
    settings.fastDisk = Switch(s, "FastDisk", d.fastDisk);
    settings.ymSound = Switch(s, "YMSound", d.ymSound);
    // Saved as "bDACSound"; the two spellings meet because both stores ignore case in names.
    settings.dacSound = Switch(s, "bDacSound", d.dacSound);
    settings.lowPass = Switch(s, "bLowPass", d.lowPass);
    settings.profile = Switch(s, "bProfile", d.profile);
    settings.soundDebug = Switch(s, "bSoundDebug", d.soundDebug);
    settings.diskSound = Switch(s, "DiskSound", d.diskSound);
    settings.machine = Ranged(s, "Machine", d.machine, 0, 1);
    settings.monitor = Ranged(s, "Monitor", d.monitor, 0, 1);
    settings.dontShow = s.readInt("bDontShow", d.dontShow);
    settings.soundStickyFocus = Switch(s, "bSoundStickyFocus", d.soundStickyFocus);
    settings.defaultMemRun = Switch(s, "bDefautMemRun", d.defaultMemRun);
    settings.useJoystick = Switch(s, "bUseJoystick", d.useJoystick);
    settings.arrowForJoystick = Switch(s, "bArrowForJoystick", d.arrowForJoystick);
    settings.useTexture = Switch(s, "bUseTexture", d.useTexture);
    settings.useTextureFiltering = Switch(s, "bUseTextureFiltering", d.useTextureFiltering);
    settings.wholeNumberScaling = Switch(s, "bWholeNumberScaling", d.wholeNumberScaling);
    settings.softwareMode = Ranged(s, "g_softwareMode", d.softwareMode, 0, 3);
    settings.rewind = Switch(s, "bRewind", d.rewind);
    settings.rewindSeconds = Ranged(s, "RewindSeconds", d.rewindSeconds, 1, 600);
    settings.rewindMegabytes = Ranged(s, "RewindMemoryMB", d.rewindMegabytes, 8, 4096);
    s.closeSection();

    s.openSection("Disks", false);
    settings.driveA = s.readText("DriveA", 512, "");
    settings.driveB = s.readText("DriveB", 512, "");
    settings.directory = s.readText("Directory", 512, "");
    settings.autoInsertDiskA = Switch(s, "AutoInsertDiskA", d.autoInsertDiskA);
    settings.floppyAProtected = Switch(s, "FloppyAProtected", d.floppyAProtected);
    settings.autoAskReset = Switch(s, "AutoAskReset", d.autoAskReset);
    settings.hostDrive = s.readText("HostDrive", 512, "");
    s.closeSection();
    // Nothing was opened for writing, so for the INI store this writes no file.
    s.close();
    // The input layer keeps its own copy of its two options.
    inputOptions.useJoystick = settings.useJoystick != 0;
    inputOptions.arrowForJoystick = settings.arrowForJoystick != 0;
    ApplyArrowKeySetting();
}

namespace {

// Must write every key that LoadSettings reads, under the same name. The INI store empties a
// section before it is written, so a key left out here would be lost from the file at the next
// save.
void WriteSections(const SettingsStore& s) {
    char key[32];
    s.openSection("ROMS", true);
    // The registry keeps old values: after a list shrinks from 5 to 3, ROM3 and ROM4 stay there,
    // but Count stops the loader from reading them.
    const int count = RomListCount();
    s.writeInt("Count", count);
    for (int i = count - 1; i >= 0; --i) {
        const int32_t id = RomListIdAt(i);
        std::snprintf(key, sizeof key, "ROM%d", i);
        s.writeText(key, RomListPath(id));
        std::snprintf(key, sizeof key, "Active%d", i);
        s.writeInt(key, RomListIsActive(id) ? 1 : 0);
    }
    s.closeSection();

    s.openSection("Graphics", true);
    s.writeInt("ForceVBLSync", settings.forceVblSync);
    s.writeInt("FrameSkip", settings.frameSkip);
    s.writeInt("VideoDevice", settings.videoDevice);
    s.writeInt("VideoAdapter", settings.videoAdapter);
    s.writeInt("VideoRefresh", settings.videoRefresh);
    s.writeInt("bFullscreen", settings.fullscreen);
    s.writeInt("bAskFullscreen", settings.askFullscreen);
    s.writeInt("bConfirmQuit", settings.confirmQuit);
    s.writeInt("nCurrentSlot", settings.currentSlot);
    s.writeInt("bForceDesktop", settings.forceDesktop);
    s.closeSection();

    s.openSection("Machine", true);
    s.writeInt("RAMSize", settings.ramSize);
    s.writeInt("FastDisk", settings.fastDisk);
    s.writeInt("YMSound", settings.ymSound);
    s.writeInt("bDACSound", settings.dacSound);
    s.writeInt("bLowPass", settings.lowPass);
    s.writeInt("bProfile", settings.profile);
    s.writeInt("bSoundDebug", settings.soundDebug);
    s.writeInt("bUseJoystick", settings.useJoystick);
    s.writeInt("bArrowForJoystick", settings.arrowForJoystick);
    s.writeInt("bUseTexture", settings.useTexture);
    s.writeInt("bUseTextureFiltering", settings.useTextureFiltering);
    s.writeInt("bWholeNumberScaling", settings.wholeNumberScaling);
    s.writeInt("g_softwareMode", settings.softwareMode);
    s.writeInt("bDontShow", settings.dontShow);
    s.writeInt("bSoundStickyFocus", settings.soundStickyFocus);
    s.writeInt("DiskSound", settings.diskSound);
    s.writeInt("Machine", settings.machine);
    s.writeInt("Monitor", settings.monitor);
    s.writeInt("bDefautMemRun", settings.defaultMemRun);
    s.writeInt("bRewind", settings.rewind);
    s.writeInt("RewindSeconds", settings.rewindSeconds);
    s.writeInt("RewindMemoryMB", settings.rewindMegabytes);
    s.closeSection();

    s.openSection("Disks", true);
    s.writeText("DriveA", settings.driveA);
    s.writeText("DriveB", settings.driveB);
    s.writeText("Directory", settings.directory);
    s.writeInt("AutoInsertDiskA", settings.autoInsertDiskA);
    s.writeInt("FloppyAProtected", settings.floppyAProtected);
    s.writeInt("AutoAskReset", settings.autoAskReset);
    s.writeText("HostDrive", settings.hostDrive);
    s.closeSection();
}

}  // namespace

bool SaveSettings() {
    // Opening reads the present file again, which carries sections unknown to WriteSections over
    // into the new one.
    if (!IniStore.open(SettingsFile())) return false;
    WriteSections(IniStore);
    IniStore.close();
    // IniClose returns nothing, so its failure is read from the flag it leaves set. The result
    // covers the file alone, not the registry.
    const bool saved = !ini.dirty;
    // Both are written at exit; a registry key that cannot be opened takes nothing.
    if (const SettingsStore* registry = SettingsRegistry();
        registry && registry->open(SettingsRegistryKey)) {
        WriteSections(*registry);
        registry->close();
    }
    return saved;
}
