// Names of the host drive: host file names shown to TOS as 8.3 upper-case
// names, GEMDOS wildcard matching, and TOS paths resolved inside the host
// folder without ever leaving it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// True when `name` is already a valid 8.3 name once upper-cased: one to eight
// name characters, at most one dot, an extension of one to three characters.
bool FitsTosName(const std::string& name);

// The shortened form of a host name that does not fit: up to four of its
// name characters, '~' and three hex digits of a hash of the whole host name
// (salted when two names meet), and up to three characters of its extension.
std::string ShortTosName(const std::string& hostName, uint32_t salt);

// The 11-character form GEMDOS compares: name and extension padded with
// spaces, '*' filling the rest of its field with '?'.
std::string PaddedTosName(const std::string& name);

// GEMDOS matching: the padded forms compared position by position, '?'
// matching any character (a space included).
bool TosNameMatches(const std::string& pattern, const std::string& name);

// One entry of a host folder as TOS sees it.
struct TosDirEntry {
    std::string host;  // the host file name
    std::string tos;   // its 8.3 name, unique in the folder
    bool directory = false;
};

// The entries of a host folder, sorted by host name, each with a TOS name
// unique in the folder. Entries that are neither files nor folders, symbolic
// links that lead outside `root`, and the drive's own temporary files are
// left out. Empty when the folder cannot be read.
std::vector<TosDirEntry> ListTosFolder(const std::filesystem::path& folder,
                                       const std::filesystem::path& root);

// The result of resolving a TOS path inside the host folder.
struct ResolvedTosPath {
    std::filesystem::path folder;  // host folder holding the last component
    std::string folderTos;         // that folder as a TOS path from the root ("" or "\A\B")
    std::string last;              // last component as written, upper-cased ("" for none)
    std::filesystem::path host;    // the entry, when it exists
    bool exists = false;
    bool directory = false;
};

// GEMDOS error codes the host drive returns.
constexpr int32_t TosEInvalidFunction = -32;
constexpr int32_t TosEFileNotFound = -33;
constexpr int32_t TosEPathNotFound = -34;
constexpr int32_t TosENoHandles = -35;
constexpr int32_t TosEAccessDenied = -36;
constexpr int32_t TosEInvalidHandle = -37;
constexpr int32_t TosENoMemory = -39;
constexpr int32_t TosEInvalidBlock = -40;
constexpr int32_t TosENotSameDrive = -48;
constexpr int32_t TosENoMoreFiles = -49;
constexpr int32_t TosERange = -64;
constexpr int32_t TosEInternal = -65;
constexpr int32_t TosEProgramFormat = -66;

// Resolves `path` (no drive letter; '\' separated; relative to `current`,
// a TOS path from the root, unless it starts with '\'). Every folder on the
// way must exist; the last component may not. ".." and names holding '/' or
// control characters are refused. Returns 0 or TosEPathNotFound.
int32_t ResolveTosPath(const std::filesystem::path& root, const std::string& current,
                       const std::string& path, ResolvedTosPath& out);

// True when `path`, symbolic links followed, lies inside `root` (canonical).
bool InsideRoot(const std::filesystem::path& path, const std::filesystem::path& root);

// The name GEMDOS would store for a new entry called `name` (upper-cased,
// name and extension cut to 8 and 3); empty when it holds a character a TOS
// name cannot hold or has no name part.
std::string NewTosName(const std::string& name);
