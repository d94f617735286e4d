// The files a start needs before the machine exists: the home folder of the
// program's own files, the free TOS that ships with the program, the TOS the
// start loads, and the name of the single-instance lock.
#pragma once

#include <string>

// The home folder: `given` (--home) when not empty; else the current folder
// when it holds "Tavro.ini" (portable use); else "tavro" in the XDG data
// folder ($XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share). `xdgDataHome` and `home` are those variables (null
// when unset). False with the reason when no folder can be named.
struct HomeFolder {
    std::string path;
    bool xdg = false;  // the XDG folder: created when missing
};
bool ChooseHomeFolder(const std::string& given, const char* xdgDataHome, const char* home,
                      HomeFolder& folder, std::string& error);

// Creates the XDG folder when missing and checks that files can be created
// in the folder (a file is created and removed). False with the reason.
bool PrepareHomeFolder(const HomeFolder& folder, std::string& error);

// The free TOS: "share/tavro/tos" beside an installed program, else the
// source tree's "data/tos". Empty when neither holds it.
extern const char* const FreeTosName;  // "tos-free-256k-uk.img"
std::string FreeTosPath();
// Whether `path` is the free TOS as shipped (its size and CRC-32); false
// with the reason when it cannot be read or is damaged.
bool FreeTosIntact(const std::string& path, std::string& reason);

// The built-in boot ROM's file in the home folder, written when a start
// offers it in the ROM list.
extern const char* const BootRomFileName;  // "TavroBoot.ROM"

// The TOS image a start loads when the command line names none. An active
// TOS of the ROM list wins, then a "TavroDefault.ROM" in the home folder.
// With neither, the free TOS joins the ROM list as the active TOS and the
// built-in boot ROM joins it as a choice; a missing or damaged free TOS
// leaves the boot ROM active instead, and `message` says why. The active
// free TOS is checked the same way at every start.
struct StartRom {
    std::string path;
    std::string message;  // empty, or what the user must be told
};
StartRom ChooseStartRom(const std::string& freeTos);

// The caption of the message above.
extern const char* const StartRomCaption;

// The single-instance lock's name for a home folder: programs that share a
// home folder exclude each other, programs with different ones do not.
std::string InstanceLockName(const std::string& homeFolder);
