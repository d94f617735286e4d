/*
 * Settles what must be known before the machine starts: the folder for the program's files, the
 * ROM to boot and a name that identifies the folder's instance. ChooseHomeFolder picks the folder
 * without creating it, and PrepareHomeFolder then creates it where allowed and proves it writable.
 * ChooseStartRom works on the shared ROM list, checks the free TOS through FreeTosIntact and falls
 * back to the boot ROM, which BootRomFile writes into the home folder. File system queries use
 * error codes, so a failed one counts as a plain "no" or becomes a message.
 */
#include "shell/start_files.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "board/rom_list.h"
#include "platform/platform.h"
#include "shell/boot_rom.h"
#include "snapshot/slots.h"

namespace fs = std::filesystem;

const char* const FreeTosName = "tos-free-256k-uk.img";
const char* const BootRomFileName = "TavroBoot.ROM";
const char* const StartRomCaption = "TOS Warning !";

namespace {

// The free TOS as shipped: 256 KB, and the CRC-32 of its bytes.
constexpr uintmax_t FreeTosSize = 262144;
// Belongs to one exact image: when the shipped file changes, size and checksum must change with
// it, or FreeTosIntact refuses the new one.
constexpr uint32_t FreeTosCrc = 0x1A5A170E;

// Compares the files themselves, not their names, so a relative path or a link matches its target.
// An empty path or a missing file matches nothing.
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return !a.empty() && !b.empty() && fs::equivalent(a, b, ec);
}

// The ROM list's entry of a file, or -1.
int32_t RomListFind(const std::string& path) {
    // The loop counts positions; RomListIdAt turns each into the id the other list functions take.
    for (int32_t i = 0; i < RomListCount(); ++i)
        if (SameFile(RomListPath(RomListIdAt(i)), path)) return RomListIdAt(i);
    return -1;
}

// Adds a file to the ROM list (or finds it there); -1 when it is refused.
int32_t RomListEnsure(const std::string& path) {
    // Searching first keeps a file from being listed twice under two spellings of its path.
    const int32_t id = RomListFind(path);
    return id >= 0 ? id : RomListAdd(path);
}

// Makes the path independent of the current folder and removes "." and ".." parts: "/data/./x.rom"
// becomes "/data/x.rom". On an error the path stays as given.
std::string Absolute(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

// The built-in boot ROM's file in the home folder, written unless it holds
// those bytes already; empty when it cannot be written.
std::string BootRomFile() {
    const std::string path = Absolute(ProgramFile(BootRomFileName));
    std::ifstream in(path, std::ios::binary);
    // A missing file reads as no bytes, so it fails the comparison and is written.
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    const auto image = BootRomBytes();
    // The sizes are compared first because this form of std::equal assumes the second range is at
    // least as long as the first.
    if (bytes.size() == image.size() && std::equal(bytes.begin(), bytes.end(), image.begin()))
        return path;
    std::string error;
    if (!WriteBootRom(path, error)) {
        std::fprintf(stderr, "The built-in boot ROM cannot be written: %s\n", error.c_str());
        return {};
    }
    return path;
}

}  // namespace

// The first match wins: the folder given, the current folder if it holds Tavro.ini, on Windows the
// program's folder likewise, then the user's data folder. Only the last sets xdg, which lets
// PrepareHomeFolder create it. A given folder is accepted unchecked here.
bool ChooseHomeFolder(const std::string& given, const char* xdgDataHome, const char* home,
                      HomeFolder& folder, std::string& error) {
    folder.path.clear();
    folder.xdg = false;
    if (!given.empty()) {
        folder.path = given;
        return true;
    }
    std::error_code ec;
    if (fs::is_regular_file("Tavro.ini", ec)) {
        folder.path.assign(1, '.');  // the current folder
        return true;
    }
#ifdef _WIN32
    // Portable use: "Tavro.ini" beside the program; else %APPDATA%\Tavro.
    (void)xdgDataHome;
    (void)home;
    // Beside the program, just the presence of Tavro.ini counts; without it the search goes on.
    if (const std::string program = PlatformProgramPath(); !program.empty()) {
        const fs::path beside = fs::path(program).parent_path();
        if (fs::is_regular_file(beside / "Tavro.ini", ec)) {
            folder.path = beside.string();
            return true;
        }
    }
    const std::string appData = PlatformAppDataFolder();
    if (appData.empty() || !fs::path(appData).is_absolute()) {
        error = "APPDATA names no folder for Tavro's files";
        return false;
    }
    folder.path = (fs::path(appData) / "Tavro").string();
    folder.xdg = true;
    return true;
#else
    // The XDG base directory rules: a relative $XDG_DATA_HOME is ignored.
    fs::path data;
    // With XDG_DATA_HOME=/data the result is /data/tavro. If it is unset, empty or relative,
    // HOME=/home/u gives /home/u/.local/share/tavro.
    if (xdgDataHome && *xdgDataHome && fs::path(xdgDataHome).is_absolute()) {
        data = xdgDataHome;
    } else if (home && *home) {
        data = fs::path(home) / ".local" / "share";
    } else {
        error = "neither XDG_DATA_HOME nor HOME names a folder for Tavro's files";
        return false;
    }
    folder.path = (data / "tavro").string();
    folder.xdg = true;
    return true;
#endif
}

bool PrepareHomeFolder(const HomeFolder& folder, std::string& error) {
    std::error_code ec;
    // Missing parent folders are created too. A folder from any other source must exist already,
    // so a mistyped one is reported below and not created.
    if (folder.xdg && !fs::is_directory(folder.path, ec)) {
        fs::create_directories(folder.path, ec);
        if (ec) {
            error = "The folder " + folder.path + " cannot be created: " + ec.message() + ".";
            return false;
        }
    }
    if (!fs::is_directory(folder.path, ec)) {
        error = "The home folder " + folder.path + " does not exist.";
        return false;
    }
    // Permissions alone do not tell (read-only mounts, access lists): try.
    const fs::path probe =
        fs::path(folder.path) / (".tavro-write-test-" + std::to_string(::getpid()));
    // The process id in the name keeps two programs starting at once from using the same test
    // file.
    std::FILE* f = std::fopen(probe.string().c_str(), "wb");
    if (!f) {
        error =
            "Tavro cannot write into the folder " + folder.path + ": " + std::strerror(errno) + ".";
        return false;
    }
    std::fclose(f);
    fs::remove(probe, ec);
    return true;
}

// Returns the first place that has the file, or an empty path. The contents are not examined, so a
// damaged installed copy still hides the one in the source tree.
std::string FreeTosPath() {
    std::vector<fs::path> places;
    std::error_code ec;
    if (const std::string program = PlatformProgramPath(); !program.empty())
        places.push_back(fs::path(program).parent_path() / TAVRO_INSTALLED_DATA / "tos");
    places.push_back(fs::path(TAVRO_SOURCE_DATA) / "tos");
    for (const fs::path& place : places) {
        const fs::path image = place / FreeTosName;
        if (fs::exists(image, ec)) return image.lexically_normal().string();
    }
    return {};
}

// Tests run from cheap to costly. The reason is set only on failure and is worded to follow
// "cannot be used: " in ChooseStartRom's message.
bool FreeTosIntact(const std::string& path, std::string& reason) {
    std::error_code ec;
    if (path.empty() || !fs::exists(path, ec)) {
        reason = "it is missing";
        return false;
    }
    const uintmax_t size = fs::file_size(path, ec);
    if (ec || size != FreeTosSize) {
        reason = "it is damaged (its size is not 256 KB)";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes(FreeTosSize);
    // The size test above makes the file fit the buffer exactly; a short read sets the stream's
    // fail state and ends here.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        reason = "it cannot be read";
        return false;
    }
    if (crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())) != FreeTosCrc) {
        reason = "it is damaged (its checksum is wrong)";
        return false;
    }
    return true;
}

// Tries the active ROM, then the user's default ROM, then the free TOS. A free TOS that fails its
// check leads to the boot ROM at the end, the one case that fills message.
StartRom ChooseStartRom(const std::string& freeTos) {
    StartRom start;
    std::string reason;
    const int32_t active = RomListActiveId(false);
    if (active >= 0) {
        start.path = RomListPath(active);
        // The free TOS is checked wherever it is named from.
        const bool isFreeTos =
            SameFile(start.path, freeTos) || fs::path(start.path).filename() == FreeTosName;
        // Any other ROM is returned unchecked. A damaged free TOS falls through to the boot ROM,
        // with reason filled.
        if (!isFreeTos || FreeTosIntact(start.path, reason)) return start;
    } else {
        // Used as it is, without entering the ROM list.
        const std::string userDefault = ProgramFile("TavroDefault.ROM");
        std::error_code ec;
        if (fs::exists(userDefault, ec)) {
            start.path = userDefault;
            return start;
        }
        // Nothing chosen yet: the free TOS, with the boot ROM offered beside it.
        const std::string bootRom = BootRomFile();
        if (!bootRom.empty()) RomListEnsure(bootRom);
        if (FreeTosIntact(freeTos, reason)) {
            // If the list refuses the file, nothing becomes active, but this run still starts from
            // it.
            const int32_t id = RomListEnsure(freeTos);
            if (id >= 0) RomListSetActive(id);
            start.path = freeTos;
            return start;
        }
        // The message below needs a name even when no file was found.
        if (freeTos.empty()) start.path = std::string(FreeTosName);
        else start.path = freeTos;
    }
    // Copied before start.path is replaced by the boot ROM.
    const std::string named = start.path;
    const std::string bootRom = BootRomFile();
    const int32_t bootId = bootRom.empty() ? -1 : RomListEnsure(bootRom);
    // The active flag is also what WriteSections stores, so the fallback is not confined to
    // start.path.
    if (bootId >= 0) RomListSetActive(bootId);
    start.path = bootRom;
    start.message = "The free TOS " + named + " cannot be used: " + reason +
                    ".\nTavro starts with its built-in boot ROM instead.";
    return start;
}

// Gives the same name for every spelling of one folder, by resolving links and relative parts
// first; weakly_canonical also accepts a path whose last parts do not exist.
std::string InstanceLockName(const std::string& homeFolder) {
    std::error_code ec;
    fs::path folder = fs::weakly_canonical(fs::absolute(homeFolder, ec), ec);
    if (ec) folder = fs::path(homeFolder).lexically_normal();
    // 64-bit FNV-1a of the folder's path: a short name for any path length.
    uint64_t hash = 1469598103934665603ull;
    for (const char c : folder.string()) {
        // Without the cast, a negative char would be sign-extended and flip the upper 56 bits as
        // well.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char name[64];
    // Padding to 16 digits makes the name 24 + 16 = 40 characters long for every hash, well within
    // the buffer.
    std::snprintf(name, sizeof name, "Tavro Atari ST Emulator %016llx",
                  static_cast<unsigned long long>(hash));
    return name;
}
