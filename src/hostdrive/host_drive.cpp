#include "hostdrive/host_drive.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/statvfs.h>
#endif
#include <unistd.h>

#include "platform/posix_compat.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "bus/memory.h"
#include "cpu/cpu.h"
#include "hostdrive/host_names.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// State

struct OpenFile {
    int handle = 0;
    int fd = -1;
    fs::path target;  // the host file
    fs::path temp;    // where writes go until the close renames it over target
    bool readable = false;
    bool writable = false;
    bool makeReadOnly = false;  // created with the read-only attribute
    bool existed = false;
    uint32_t owner = 0;  // the basepage of the process that opened it
    bool setTime = false;
    uint16_t dosTime = 0, dosDate = 0;
};

struct FoundEntry {
    std::string tos;
    uint8_t attributes = 0;
    uint32_t size = 0;
    uint16_t dosTime = 0, dosDate = 0;
};

// A search of Fsfirst, continued by Fsnext through the slot and generation
// kept in the reserved bytes of the DTA.
struct Search {
    uint16_t generation = 0;
    std::vector<FoundEntry> entries;
    size_t next = 0;
};
constexpr int SearchSlots = 64;
constexpr uint8_t DtaMagic[4] = {0xA5, 0x5A, 'H', 'D'};

// A program on the drive being loaded: TOS makes the basepage (Pexec 5),
// the drive loads and relocates the program into it, TOS runs it (Pexec 4)
// and the drive gives the memory back (Mfree). Each step re-executes the
// caller's TRAP with changed arguments; the caller's pc and stack pointer
// find the load again.
enum class ExecStep { Basepage, Running, Freeing };
// In the environment argument of the Pexec 4 the drive asks of TOS (TOS
// ignores it there), so that a program outliving the drive's record of its
// load (a snapshot restored while it runs) is still recognised when it ends.
constexpr uint32_t ExecMark = 0x54764844;
struct PendingExec {
    uint32_t pc = 0, sp = 0;
    ExecStep step = ExecStep::Basepage;
    uint16_t mode = 0;
    uint32_t args[3] = {};  // name, command line, environment as the caller gave them
    std::vector<uint8_t> program;
    uint32_t text = 0, data = 0, bss = 0;
    uint32_t basepage = 0;
    std::vector<uint32_t> frees;
    int32_t result = 0;
    bool resident = false;
};

struct HostDriveState {
    bool active = false;
    fs::path root;
    std::string current;  // the current folder of C: as a TOS path, "" for the root
    int trackedDrive = 0;
    uint32_t trackedDta = 0;
    std::vector<OpenFile> files;
    int nextHandle = HostHandleFirst;
    Search searches[SearchSlots];
    uint16_t generation = 0;
    int nextSearch = 0;
    std::vector<PendingExec> pending;
};
HostDriveState drive;

// ---------------------------------------------------------------------------
// Emulated memory: reads from RAM and ROM, writes to RAM only.

bool InRam(uint32_t address, uint32_t length) {
    return address <= machine.ramTop && length <= machine.ramTop + 1 - address;
}

uint8_t PeekByte(uint32_t address) {
    address &= 0xFFFFFF;
    if (address <= machine.ramTop) return RamByte(address);
    if (address >= IoAreaLow) return 0;
    const uint16_t w = CpuDebugReadWord(address & ~1u);
    return static_cast<uint8_t>(address & 1 ? w : w >> 8);
}
uint16_t PeekWord(uint32_t a) { return static_cast<uint16_t>(PeekByte(a) << 8 | PeekByte(a + 1)); }
uint32_t PeekLong(uint32_t a) { return static_cast<uint32_t>(PeekWord(a)) << 16 | PeekWord(a + 2); }
void PokeWord(uint32_t a, uint16_t v) {
    RamByte(a) = static_cast<uint8_t>(v >> 8);
    RamByte(a + 1) = static_cast<uint8_t>(v);
}
void PokeLong(uint32_t a, uint32_t v) {
    PokeWord(a, static_cast<uint16_t>(v >> 16));
    PokeWord(a + 2, static_cast<uint16_t>(v));
}

uint16_t ArgWord(uint32_t offset) { return PeekWord(machine.cpu.a[7] + offset); }
uint32_t ArgLong(uint32_t offset) { return PeekLong(machine.cpu.a[7] + offset); }

// A NUL-terminated string of the ST; false when it is longer than a path may be.
bool ReadTosString(uint32_t address, std::string& out) {
    out.clear();
    for (int i = 0; i < 256; ++i) {
        const char c = static_cast<char>(PeekByte(address + i));
        if (c == 0) return true;
        out += c;
    }
    return false;
}

bool Return(int32_t value) {
    machine.cpu.d[0] = static_cast<uint32_t>(value);
    return true;
}

// ---------------------------------------------------------------------------
// The running process as TOS keeps it

// The basepage of the running process, from the OS header's pointer to it;
// 0 when no TOS has set one up.
uint32_t CurrentBasepage() {
    const uint32_t header = PeekLong(0x4F2);
    if (header == 0 || (header & 1) || (PeekWord(header) & 0xFF00) != 0x6000) return 0;
    const uint32_t runPointer = PeekWord(header + 2) >= 0x0102 ? PeekLong(header + 0x28) : 0x602C;
    const uint32_t basepage = PeekLong(runPointer);
    if (basepage == 0 || (basepage & 1) || !InRam(basepage, 256)) return 0;
    return basepage;
}

int CurrentDrive() {
    const uint32_t bp = CurrentBasepage();
    return bp ? PeekByte(bp + 0x37) : drive.trackedDrive;
}

uint32_t CurrentDta() {
    const uint32_t bp = CurrentBasepage();
    return bp ? PeekLong(bp + 0x20) : drive.trackedDta;
}

// True when a path names the drive; `rest` is the path without its drive.
bool OnHostDrive(const std::string& path, std::string& rest) {
    if (path.size() >= 2 && path[1] == ':') {
        rest = path.substr(2);
        return (path[0] & 0xDF) == 'C';
    }
    rest = path;
    return CurrentDrive() == HostDriveNumber;
}

// Reads the path argument at `offset`; false when the call is not the drive's.
bool HostPathArg(uint32_t offset, std::string& rest) {
    std::string path;
    if (!ReadTosString(ArgLong(offset), path)) return false;
    return OnHostDrive(path, rest);
}

int32_t Resolve(const std::string& rest, ResolvedTosPath& out) {
    return ResolveTosPath(drive.root, drive.current, rest, out);
}

// ---------------------------------------------------------------------------
// Host files

// Read-only as TOS sees it: the owner may not write (the check does not
// depend on who runs the emulator).
bool ReadOnly(const fs::path& path) {
    struct stat st;
    return stat(path.string().c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

void DosStamp(time_t t, uint16_t& time, uint16_t& date) {
    struct tm tm;
    localtime_r(&t, &tm);
    if (tm.tm_year < 80) {
        time = 0;
        date = 1 << 5 | 1;  // 1 January 1980
        return;
    }
    time = static_cast<uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    date = static_cast<uint16_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

time_t FromDosStamp(uint16_t time, uint16_t date) {
    struct tm tm {};
    tm.tm_year = (date >> 9) + 80;
    tm.tm_mon = ((date >> 5) & 15) - 1;
    tm.tm_mday = date & 31;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 63;
    tm.tm_sec = (time & 31) * 2;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

bool SetHostTime(const fs::path& path, uint16_t time, uint16_t date) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = FromDosStamp(time, date);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, path.string().c_str(), times, 0) == 0;
}

FoundEntry Describe(const std::string& tos, const fs::path& host, bool directory) {
    FoundEntry e;
    e.tos = tos;
    struct stat st;
    if (stat(host.string().c_str(), &st) == 0) {
        if (!directory)
            e.size = st.st_size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<uint32_t>(st.st_size);
        if (!(st.st_mode & S_IWUSR)) e.attributes |= 0x01;
        DosStamp(st.st_mtime, e.dosTime, e.dosDate);
    }
    if (directory) e.attributes |= 0x10;
    if (host.filename().string().starts_with('.') && tos != "." && tos != "..")
        e.attributes |= 0x02;  // the host's hidden names are hidden on C: too
    return e;
}

OpenFile* FindFile(int handle) {
    for (OpenFile& f : drive.files)
        if (f.handle == handle) return &f;
    return nullptr;
}

int NewHandle() {
    if (static_cast<int>(drive.files.size()) >= HostHandleLimit) return 0;
    for (int tries = 0; tries <= HostHandleLast - HostHandleFirst; ++tries) {
        const int h = drive.nextHandle;
        drive.nextHandle = h == HostHandleLast ? HostHandleFirst : h + 1;
        if (!FindFile(h)) return h;
    }
    return 0;
}

// A temporary file beside `target`, holding a copy of it when `copy` is set.
int MakeTemp(const fs::path& target, bool copy, fs::path& temp) {
    std::string pattern = (target.parent_path() / ".tavro-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return -1;
    temp = pattern;
    if (copy) {
        const int in = open(target.string().c_str(), O_RDONLY);
        bool ok = in >= 0;
        char buffer[65536];
        while (ok) {
            const ssize_t n = read(in, buffer, sizeof buffer);
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            ok = write(fd, buffer, static_cast<size_t>(n)) == n;
        }
        if (in >= 0) close(in);
        if (!ok || lseek(fd, 0, SEEK_SET) != 0) {
            close(fd);
            unlink(temp.string().c_str());
            return -1;
        }
    }
    return fd;
}

// Closes a file; a written file replaces its target when `commit` is set and
// is thrown away otherwise. Returns false when the target could not be
// replaced.
bool CloseFile(OpenFile& f, bool commit) {
    bool ok = true;
    if (!f.temp.empty()) {
        if (commit) {
            mode_t mode = 0666;
            struct stat st;
            if (f.existed && stat(f.target.string().c_str(), &st) == 0) {
                mode = st.st_mode & 07777;
            } else {
                const mode_t mask = umask(0);
                umask(mask);
                mode &= ~mask;
            }
            if (f.makeReadOnly) mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
            fchmod(f.fd, mode);
        }
        ok = close(f.fd) == 0 && commit;
        if (ok) ok = rename(f.temp.string().c_str(), f.target.string().c_str()) == 0;
        if (!ok) unlink(f.temp.string().c_str());
        if (ok && f.setTime) SetHostTime(f.target, f.dosTime, f.dosDate);
    } else {
        close(f.fd);
    }
    return ok || !commit;
}

// A handle of the drive's range that is not open (closed, or lost to a
// restore) is invalid; any other handle is TOS's.
bool UnknownHandle(uint16_t handle) {
    if (handle < HostHandleFirst || handle > HostHandleLast) return false;
    return Return(TosEInvalidHandle);
}

// True when a host entry of that name exists that the drive does not show
// (a link leading out): it is never replaced.
bool HiddenEntryExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

void DropFile(int handle) {
    drive.files.erase(std::remove_if(drive.files.begin(), drive.files.end(),
                                     [&](const OpenFile& f) { return f.handle == handle; }),
                      drive.files.end());
}

// ---------------------------------------------------------------------------
// File calls

bool Fcreate() {
    std::string rest;
    if (!HostPathArg(2, rest)) return false;
    const uint16_t attributes = ArgWord(6);
    ResolvedTosPath r;
    if (const int32_t e = Resolve(rest, r)) return Return(e);
    if (r.last.empty()) return Return(TosEPathNotFound);
    if (attributes & 0x18) return Return(TosEAccessDenied);  // labels and folders are not files
    fs::path target;
    if (r.exists) {
        if (r.directory || ReadOnly(r.host)) return Return(TosEAccessDenied);
        target = r.host;
    } else {
        const std::string name = NewTosName(r.last);
        if (name.empty()) return Return(TosEAccessDenied);
        target = r.folder / name;
        if (HiddenEntryExists(target)) return Return(TosEAccessDenied);
    }
    OpenFile f;
    f.handle = NewHandle();
    if (!f.handle) return Return(TosENoHandles);
    f.fd = MakeTemp(target, false, f.temp);
    if (f.fd < 0) return Return(TosEAccessDenied);
    f.target = target;
    f.readable = f.writable = true;
    f.existed = r.exists;
    f.makeReadOnly = attributes & 0x01;
    f.owner = CurrentBasepage();
    drive.files.push_back(f);
    return Return(f.handle);
}

bool Fopen() {
    std::string rest;
    if (!HostPathArg(2, rest)) return false;
    const int mode = ArgWord(6) & 7;
    if (mode > 2) return Return(TosEAccessDenied);
    ResolvedTosPath r;
    if (const int32_t e = Resolve(rest, r)) return Return(e);
    if (!r.exists || r.directory) return Return(TosEFileNotFound);
    if (mode != 0 && ReadOnly(r.host)) return Return(TosEAccessDenied);
    OpenFile f;
    f.handle = NewHandle();
    if (!f.handle) return Return(TosENoHandles);
    f.target = r.host;
    f.existed = true;
    f.readable = mode != 1;
    f.writable = mode != 0;
    f.owner = CurrentBasepage();
    f.fd = f.writable ? MakeTemp(r.host, true, f.temp) : open(r.host.string().c_str(), O_RDONLY);
    if (f.fd < 0) return Return(TosEAccessDenied);
    drive.files.push_back(f);
    return Return(f.handle);
}

bool Fclose() {
    OpenFile* f = FindFile(ArgWord(2));
    if (!f) return UnknownHandle(ArgWord(2));
    const bool ok = CloseFile(*f, true);
    DropFile(f->handle);
    return Return(ok ? 0 : TosEAccessDenied);
}

bool Fread() {
    OpenFile* f = FindFile(ArgWord(2));
    if (!f) return UnknownHandle(ArgWord(2));
    uint32_t count = ArgLong(4);
    const uint32_t buffer = ArgLong(8);
    if (!f->readable) return Return(TosEAccessDenied);
    if (count == 0) return Return(0);
    if (!InRam(buffer, 1)) return Return(TosERange);
    count = std::min(count, machine.ramTop + 1 - buffer);
    uint32_t done = 0;
    uint8_t chunk[65536];
    while (done < count) {
        const ssize_t n = read(f->fd, chunk, std::min<uint32_t>(count - done, sizeof chunk));
        if (n < 0) return Return(done ? static_cast<int32_t>(done) : TosEAccessDenied);
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i)
            RamByte(buffer + done + static_cast<uint32_t>(i)) = chunk[i];
        done += static_cast<uint32_t>(n);
    }
    return Return(static_cast<int32_t>(done));
}

bool Fwrite() {
    OpenFile* f = FindFile(ArgWord(2));
    if (!f) return UnknownHandle(ArgWord(2));
    uint32_t count = ArgLong(4);
    const uint32_t buffer = ArgLong(8) & 0xFFFFFF;
    if (!f->writable) return Return(TosEAccessDenied);
    if (count == 0) return Return(0);
    if (buffer >= IoAreaLow) return Return(TosERange);
    count = std::min(count, IoAreaLow - buffer);
    if (buffer <= machine.ramTop) count = std::min(count, machine.ramTop + 1 - buffer);
    uint32_t done = 0;
    uint8_t chunk[65536];
    while (done < count) {
        const uint32_t n = std::min<uint32_t>(count - done, sizeof chunk);
        for (uint32_t i = 0; i < n; ++i) chunk[i] = PeekByte(buffer + done + i);
        const ssize_t written = write(f->fd, chunk, n);
        if (written <= 0) break;
        done += static_cast<uint32_t>(written);
        if (static_cast<uint32_t>(written) < n) break;  // the host disk is full
    }
    return Return(done ? static_cast<int32_t>(done) : TosEAccessDenied);
}

bool Fseek() {
    OpenFile* f = FindFile(ArgWord(6));
    if (!f) return UnknownHandle(ArgWord(6));
    const int32_t offset = static_cast<int32_t>(ArgLong(2));
    const int mode = ArgWord(8);
    struct stat st;
    if (fstat(f->fd, &st) != 0) return Return(TosEInternal);
    const off_t here = lseek(f->fd, 0, SEEK_CUR);
    const off_t base = mode == 0 ? 0 : mode == 1 ? here : mode == 2 ? st.st_size : -1;
    if (base < 0) return Return(TosERange);
    const off_t target = base + offset;
    if (target < 0 || target > st.st_size || target > 0x7FFFFFFF) return Return(TosERange);
    if (lseek(f->fd, target, SEEK_SET) != target) return Return(TosERange);
    return Return(static_cast<int32_t>(target));
}

bool Fdatime() {
    OpenFile* f = FindFile(ArgWord(6));
    if (!f) return UnknownHandle(ArgWord(6));
    const uint32_t buffer = ArgLong(2);
    if (!InRam(buffer, 4)) return Return(TosERange);
    if (ArgWord(8) == 1) {
        f->setTime = true;
        f->dosTime = PeekWord(buffer);
        f->dosDate = PeekWord(buffer + 2);
        // A file only read keeps its host file; its time changes at once.
        if (f->temp.empty()) SetHostTime(f->target, f->dosTime, f->dosDate);
        return Return(0);
    }
    uint16_t time = f->dosTime, date = f->dosDate;
    struct stat st;
    if (!f->setTime) {
        if (fstat(f->fd, &st) != 0) return Return(TosEInternal);
        DosStamp(st.st_mtime, time, date);
    }
    PokeWord(buffer, time);
    PokeWord(buffer + 2, date);
    return Return(0);
}

bool Fdelete() {
    std::string rest;
    if (!HostPathArg(2, rest)) return false;
    ResolvedTosPath r;
    if (const int32_t e = Resolve(rest, r)) return Return(e);
    if (!r.exists || r.directory) return Return(TosEFileNotFound);
    if (ReadOnly(r.host)) return Return(TosEAccessDenied);
    return Return(unlink(r.host.string().c_str()) == 0 ? 0 : TosEAccessDenied);
}

bool Fattrib() {
    std::string rest;
    if (!HostPathArg(2, rest)) return false;
    ResolvedTosPath r;
    if (const int32_t e = Resolve(rest, r)) return Return(e);
    if (!r.exists) return Return(TosEFileNotFound);
    if (ArgWord(6) == 1 && !r.directory) {
        struct stat st;
        if (stat(r.host.string().c_str(), &st) != 0) return Return(TosEAccessDenied);
        mode_t mode = st.st_mode & 07777;
        if (ArgWord(8) & 0x01) {
            mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
        } else if (!(mode & S_IWUSR)) {
            mode |= S_IWUSR;
        }
        if (chmod(r.host.string().c_str(), mode) != 0) return Return(TosEAccessDenied);
    }
    return Return(Describe(r.last, r.host, r.directory).attributes);
}

bool Frename() {
    std::string oldRest, newPath, newRest;
    if (!HostPathArg(4, oldRest)) return false;
    if (!ReadTosString(ArgLong(8), newPath)) return Return(TosEPathNotFound);
    if (!OnHostDrive(newPath, newRest)) return Return(TosENotSameDrive);
    ResolvedTosPath from, to;
    if (const int32_t e = Resolve(oldRest, from)) return Return(e);
    if (!from.exists) return Return(TosEFileNotFound);
    if (const int32_t e = Resolve(newRest, to)) return Return(e);
    if (to.exists) return Return(TosEAccessDenied);
    const std::string name = NewTosName(to.last);
    if (name.empty()) return Return(TosEAccessDenied);
    const fs::path target = to.folder / name;
    if (HiddenEntryExists(target)) return Return(TosEAccessDenied);
    if (rename(from.host.string().c_str(), target.string().c_str()) != 0)
        return Return(TosEAccessDenied);
    for (OpenFile& f : drive.files)
        if (f.target == from.host) f.target = target;
    return Return(0);
}

// ---------------------------------------------------------------------------
// Searches

void WriteFound(uint32_t dta, const FoundEntry& e) {
    RamByte(dta + 21) = e.attributes;
    PokeWord(dta + 22, e.dosTime);
    PokeWord(dta + 24, e.dosDate);
    PokeLong(dta + 26, e.size);
    for (uint32_t i = 0; i < 14; ++i)
        RamByte(dta + 30 + i) = i < e.tos.size() ? static_cast<uint8_t>(e.tos[i]) : 0;
}

bool Fsfirst() {
    std::string rest;
    if (!HostPathArg(2, rest)) return false;
    const uint16_t attributes = ArgWord(6);
    const uint32_t dta = CurrentDta();
    if (!InRam(dta, 44)) return Return(TosERange);
    ResolvedTosPath r;
    if (const int32_t e = Resolve(rest, r)) return Return(e);
    if (r.last.empty() || attributes == 0x08) return Return(TosEFileNotFound);
    Search s;
    const bool folders = attributes & 0x10;
    if (folders && !r.folderTos.empty()) {
        for (const char* dots : {".", ".."})
            if (TosNameMatches(r.last, dots)) s.entries.push_back(Describe(dots, r.folder, true));
    }
    for (const TosDirEntry& e : ListTosFolder(r.folder, drive.root)) {
        if (!TosNameMatches(r.last, e.tos)) continue;
        FoundEntry found = Describe(e.tos, r.folder / e.host, e.directory);
        // Folders and hidden entries only when asked for, as GEMDOS does.
        if (found.attributes & 0x12 & ~attributes) continue;
        s.entries.push_back(std::move(found));
    }
    if (s.entries.empty()) return Return(TosEFileNotFound);
    const int slot = drive.nextSearch;
    drive.nextSearch = (slot + 1) % SearchSlots;
    s.generation = ++drive.generation;
    s.next = 1;
    for (int i = 0; i < 4; ++i) RamByte(dta + i) = DtaMagic[i];
    RamByte(dta + 4) = static_cast<uint8_t>(slot);
    PokeWord(dta + 5, s.generation);
    WriteFound(dta, s.entries[0]);
    drive.searches[slot] = std::move(s);
    return Return(0);
}

bool Fsnext() {
    const uint32_t dta = CurrentDta();
    if (!InRam(dta, 44)) return false;
    for (int i = 0; i < 4; ++i)
        if (RamByte(dta + i) != DtaMagic[i]) return false;
    const int slot = RamByte(dta + 4);
    if (slot >= SearchSlots) return Return(TosENoMoreFiles);
    Search& s = drive.searches[slot];
    if (s.generation != PeekWord(dta + 5) || s.next >= s.entries.size())
        return Return(TosENoMoreFiles);
    WriteFound(dta, s.entries[s.next++]);
    if (s.next == s.entries.size()) s.entries.clear();
    return Return(0);
}

// ---------------------------------------------------------------------------
// Folders

// True when the drive number of a folder call (0 the current drive) is C:.
bool DriveArgIsHost(uint16_t number) {
    return number == HostDriveNumber + 1 || (number == 0 && CurrentDrive() == HostDriveNumber);
}

bool Dfree() {
    if (!DriveArgIsHost(ArgWord(6))) return false;
    const uint32_t buffer = ArgLong(2);
    if (!InRam(buffer, 16)) return Return(TosERange);
    struct statvfs vfs;
    if (statvfs(drive.root.string().c_str(), &vfs) != 0) return Return(TosEInternal);
    // Clusters of two 512-byte sectors, counted so that bytes fit 31 bits.
    constexpr uint64_t MaxClusters = 0x7FFFFFFF / 1024;
    const uint64_t total =
        std::min<uint64_t>(uint64_t{vfs.f_blocks} * vfs.f_frsize / 1024, MaxClusters);
    const uint64_t free = std::min<uint64_t>(uint64_t{vfs.f_bavail} * vfs.f_frsize / 1024, total);
    PokeLong(buffer, static_cast<uint32_t>(free));
    PokeLong(buffer + 4, static_cast<uint32_t>(total));
    PokeLong(buffer + 8, 512);
    PokeLong(buffer + 12, 2);
    return Return(0);
}

bool Dcreate() {
    std::string rest;
    if (!HostPathArg(2, rest)) return false;
    ResolvedTosPath r;
    if (const int32_t e = Resolve(rest, r)) return Return(e);
    if (r.last.empty()) return Return(TosEPathNotFound);
    if (r.exists) return Return(TosEAccessDenied);
    const std::string name = NewTosName(r.last);
    if (name.empty()) return Return(TosEPathNotFound);
    return Return(mkdir((r.folder / name).string().c_str(), 0777) == 0 ? 0 : TosEAccessDenied);
}

bool Ddelete() {
    std::string rest;
    if (!HostPathArg(2, rest)) return false;
    ResolvedTosPath r;
    if (const int32_t e = Resolve(rest, r)) return Return(e);
    if (r.last.empty()) return Return(TosEAccessDenied);  // the root
    if (!r.exists || !r.directory) return Return(TosEPathNotFound);
    if (rmdir(r.host.string().c_str()) != 0) return Return(TosEAccessDenied);
    const std::string gone = r.folderTos + "\\" + r.last;
    if (drive.current == gone || drive.current.rfind(gone + "\\", 0) == 0) drive.current.clear();
    return Return(0);
}

bool Dsetpath() {
    std::string rest;
    if (!HostPathArg(2, rest)) return false;
    ResolvedTosPath r;
    if (const int32_t e = Resolve(rest, r)) return Return(e);
    std::string path = r.folderTos;
    if (!r.last.empty()) {
        if (!r.exists || !r.directory) return Return(TosEPathNotFound);
        path += "\\" + r.last;
    }
    if (path.size() > 127) return Return(TosEPathNotFound);
    drive.current = path;
    return Return(0);
}

bool Dgetpath() {
    if (!DriveArgIsHost(ArgWord(6))) return false;
    const uint32_t buffer = ArgLong(2);
    if (!InRam(buffer, static_cast<uint32_t>(drive.current.size()) + 1)) return Return(TosERange);
    for (size_t i = 0; i < drive.current.size(); ++i)
        RamByte(buffer + static_cast<uint32_t>(i)) = static_cast<uint8_t>(drive.current[i]);
    RamByte(buffer + static_cast<uint32_t>(drive.current.size())) = 0;
    return Return(0);
}

// ---------------------------------------------------------------------------
// Programs

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

// Copies text and data to `base`, clears the BSS and applies the fixups.
// Returns 0 or a GEMDOS error.
int32_t LoadProgram(const std::vector<uint8_t>& prg, uint32_t base, uint32_t limit) {
    const uint32_t text = Be32(prg, 2), data = Be32(prg, 6), bss = Be32(prg, 10);
    const uint32_t symbols = Be32(prg, 14);
    const uint64_t image = uint64_t{text} + data;
    if (uint64_t{base} + image + bss > limit) return TosENoMemory;
    for (uint32_t i = 0; i < image; ++i) RamByte(base + i) = prg[28 + i];
    for (uint32_t i = 0; i < bss; ++i) RamByte(base + static_cast<uint32_t>(image) + i) = 0;
    if (prg[26] || prg[27]) return 0;  // absolute: no fixups
    size_t at = 28 + image + symbols;
    if (at + 4 > prg.size()) return 0;  // no fixup table
    uint64_t offset = Be32(prg, at);
    at += 4;
    if (offset == 0) return 0;
    for (;;) {
        if ((offset & 1) || offset + 4 > image) return TosEProgramFormat;
        const uint32_t where = base + static_cast<uint32_t>(offset);
        SetRamLong(where, RamLong(where) + base);
        uint8_t step;
        do {
            if (at >= prg.size()) return TosEProgramFormat;
            step = prg[at++];
            if (step == 0) return 0;
            offset += step == 1 ? 254 : step;
        } while (step == 1);
    }
}

void SetExecArgs(const PendingExec& p, uint16_t function, uint16_t mode, uint32_t a, uint32_t b,
                 uint32_t c) {
    PokeWord(p.sp, function);
    PokeWord(p.sp + 2, mode);
    PokeLong(p.sp + 4, a);
    PokeLong(p.sp + 8, b);
    PokeLong(p.sp + 12, c);
}

// Ends a load: the caller's arguments put back and `result` returned.
bool FinishExec(size_t index, int32_t result) {
    const PendingExec p = drive.pending[index];
    drive.pending.erase(drive.pending.begin() + static_cast<long>(index));
    SetExecArgs(p, 0x4B, p.mode, p.args[0], p.args[1], p.args[2]);
    return Return(result);
}

// Hands the next block back with Mfree, or ends the load.
bool NextFree(size_t index) {
    PendingExec& p = drive.pending[index];
    while (!p.frees.empty()) {
        const uint32_t block = p.frees.front();
        p.frees.erase(p.frees.begin());
        if (block == 0) continue;
        p.step = ExecStep::Freeing;
        PokeWord(p.sp, 0x49);
        PokeLong(p.sp + 2, block);
        machine.cpu.pc = p.pc;
        return false;
    }
    return FinishExec(index, p.result);
}

bool ContinueExec(size_t index) {
    PendingExec& p = drive.pending[index];
    const int32_t d0 = static_cast<int32_t>(machine.cpu.d[0]);
    switch (p.step) {
        case ExecStep::Basepage: {
            if (d0 < 0) return FinishExec(index, d0);
            const uint32_t bp = static_cast<uint32_t>(d0);
            if (!InRam(bp, 256)) return FinishExec(index, TosEInternal);
            p.basepage = bp;
            const uint32_t limit = std::min(PeekLong(bp + 4), machine.ramTop + 1);
            const int32_t loaded = LoadProgram(p.program, bp + 256, limit);
            p.text = Be32(p.program, 2);
            p.data = Be32(p.program, 6);
            p.bss = Be32(p.program, 10);
            p.program.clear();
            p.program.shrink_to_fit();
            p.frees = {PeekLong(bp + 0x2C), bp};
            if (loaded < 0) {
                p.result = loaded;
                return NextFree(index);
            }
            // The basepage fields TOS's own loader fills.
            const uint32_t tbase = bp + 256;
            PokeLong(bp + 0x08, tbase);
            PokeLong(bp + 0x0C, p.text);
            PokeLong(bp + 0x10, tbase + p.text);
            PokeLong(bp + 0x14, p.data);
            PokeLong(bp + 0x18, tbase + p.text + p.data);
            PokeLong(bp + 0x1C, p.bss);
            if (p.mode == 3) return FinishExec(index, static_cast<int32_t>(bp));
            p.step = ExecStep::Running;
            SetExecArgs(p, 0x4B, 4, 0, bp, ExecMark);
            machine.cpu.pc = p.pc;
            return false;
        }
        case ExecStep::Running:
            if (p.resident) return FinishExec(index, d0);
            p.result = d0;
            return NextFree(index);
        case ExecStep::Freeing:
            return NextFree(index);
    }
    return false;
}

// Pexec: programs on the drive are loaded by the drive (modes 0 and 3); the
// steps of a load in progress come back here.
bool Pexec() {
    const uint32_t sp = machine.cpu.a[7];
    const uint32_t trapPc = machine.cpu.pc - 2;
    const uint16_t mode = ArgWord(2);
    if (mode != 0 && mode != 3) return false;
    std::string rest;
    if (!HostPathArg(4, rest)) return false;
    if (!InRam(sp, 16)) return Return(TosEInternal);
    ResolvedTosPath r;
    if (const int32_t e = Resolve(rest, r)) return Return(e);
    if (!r.exists || r.directory) return Return(TosEFileNotFound);
    std::error_code ec;
    const uintmax_t size = fs::file_size(r.host, ec);
    if (ec) return Return(TosEFileNotFound);
    if (size > machine.ramTop + 1) return Return(TosENoMemory);
    PendingExec p;
    p.program.resize(static_cast<size_t>(size));
    std::FILE* file = std::fopen(r.host.string().c_str(), "rb");
    if (!file) return Return(TosEAccessDenied);
    const bool read = std::fread(p.program.data(), 1, p.program.size(), file) == p.program.size();
    std::fclose(file);
    if (!read) return Return(TosEAccessDenied);
    const std::vector<uint8_t>& prg = p.program;
    if (prg.size() < 28 || prg[0] != 0x60 || prg[1] != 0x1A) return Return(TosEProgramFormat);
    if (uint64_t{28} + Be32(prg, 2) + Be32(prg, 6) + Be32(prg, 14) > prg.size())
        return Return(TosEProgramFormat);
    p.pc = trapPc;
    p.sp = sp;
    p.mode = mode;
    p.args[0] = ArgLong(4);
    p.args[1] = ArgLong(8);
    p.args[2] = ArgLong(12);
    // TOS makes the basepage, with the caller's command line and environment.
    SetExecArgs(p, 0x4B, 5, 0, p.args[1], p.args[2]);
    machine.cpu.pc = trapPc;
    drive.pending.push_back(std::move(p));
    return false;
}

// A process ends: its files close as TOS closes its own; a program kept
// resident keeps its memory.
void ProcessEnds(bool resident) {
    const uint32_t bp = CurrentBasepage();
    for (size_t i = 0; i < drive.files.size();) {
        if (drive.files[i].owner == bp) {
            CloseFile(drive.files[i], true);
            drive.files.erase(drive.files.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
    if (resident)
        for (PendingExec& p : drive.pending)
            if (p.basepage == bp && bp) p.resident = true;
}

}  // namespace

bool HostDriveSetFolder(const std::string& folder) {
    HostDriveMachineReplaced();
    drive.active = false;
    CpuTrapHook = nullptr;
    if (folder.empty()) return true;
    std::error_code ec;
    const fs::path root = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(root, ec)) return false;
    drive.root = root;
    drive.active = true;
    CpuTrapHook = HostDriveTrap;
    return true;
}

void HostDriveMachineReplaced() {
    for (OpenFile& f : drive.files) CloseFile(f, false);
    drive.files.clear();
    for (Search& s : drive.searches) s = Search{};
    drive.pending.clear();
    drive.current.clear();
    drive.trackedDrive = 0;
    drive.trackedDta = 0;
}

int HostDriveOpenFiles() { return static_cast<int>(drive.files.size()); }

bool HostDriveTrap(int number) {
    if (number != 1 || !drive.active) return false;
    // TOS has made its own drive list by the first GEMDOS call; C: joins it.
    if (machine.ramTop >= 0x4C5) SetRamLong(0x4C2, RamLong(0x4C2) | 1u << HostDriveNumber);
    // The next step of a program load, when this is its caller's TRAP again.
    for (size_t i = 0; i < drive.pending.size(); ++i)
        if (drive.pending[i].pc == machine.cpu.pc - 2 && drive.pending[i].sp == machine.cpu.a[7])
            return ContinueExec(i);
    // A program loaded before the machine was restored from a snapshot ends:
    // its memory goes back as the load would have done, the caller's
    // arguments being unknown.
    if (ArgWord(0) == 0x4B && ArgWord(2) == 4 && ArgLong(12) == ExecMark &&
        InRam(machine.cpu.a[7], 16)) {
        PendingExec orphan;
        orphan.pc = machine.cpu.pc - 2;
        orphan.sp = machine.cpu.a[7];
        orphan.step = ExecStep::Running;
        orphan.basepage = ArgLong(8);
        orphan.frees = {PeekLong(orphan.basepage + 0x2C), orphan.basepage};
        drive.pending.push_back(std::move(orphan));
        return ContinueExec(drive.pending.size() - 1);
    }
    switch (ArgWord(0)) {
        case 0x00:
            ProcessEnds(false);
            return false;  // Pterm0
        case 0x0E:
            drive.trackedDrive = ArgWord(2);
            return false;  // Dsetdrv
        case 0x1A:
            drive.trackedDta = ArgLong(2);
            return false;  // Fsetdta
        case 0x31:
            ProcessEnds(true);
            return false;  // Ptermres
        case 0x36:
            return Dfree();
        case 0x39:
            return Dcreate();
        case 0x3A:
            return Ddelete();
        case 0x3B:
            return Dsetpath();
        case 0x3C:
            return Fcreate();
        case 0x3D:
            return Fopen();
        case 0x3E:
            return Fclose();
        case 0x3F:
            return Fread();
        case 0x40:
            return Fwrite();
        case 0x41:
            return Fdelete();
        case 0x42:
            return Fseek();
        case 0x43:
            return Fattrib();
        case 0x47:
            return Dgetpath();
        case 0x4B:
            return Pexec();
        case 0x4C:
            ProcessEnds(false);
            return false;  // Pterm
        case 0x4E:
            return Fsfirst();
        case 0x4F:
            return Fsnext();
        case 0x56:
            return Frename();
        case 0x57:
            return Fdatime();
        default:
            return false;
    }
}
