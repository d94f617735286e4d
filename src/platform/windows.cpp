// Windows: UTF-8 everywhere inside the program, wide characters at the
// system's edge.
#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utime.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/host_dialogs.h"
#include "platform/platform.h"
#define TAVRO_POSIX_COMPAT_DEFINITIONS
#include "platform/posix_compat.h"

namespace {

std::wstring Wide(const char* utf8, bool& ok) {
    ok = false;
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, w.data(), n);
    w.resize(static_cast<size_t>(n - 1));
    ok = true;
    return w;
}

std::string Utf8(const wchar_t* wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, s.data(), n, nullptr, nullptr);
    s.resize(static_cast<size_t>(n - 1));
    return s;
}

HANDLE instanceMutex = nullptr;

std::wstring WideOrEmpty(const char* utf8) {
    bool ok = false;
    return Wide(utf8, ok);
}

}  // namespace

void PlatformStart(int& argc, char**& argv) {
    _set_fmode(_O_BINARY);
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return;
    // Kept for the whole run: the options parsed from them point into them.
    static std::vector<std::string> strings;
    static std::vector<char*> pointers;
    strings.clear();
    for (int i = 0; i < count; ++i) strings.push_back(Utf8(wide[i]));
    LocalFree(wide);
    pointers.clear();
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    argc = count;
    argv = pointers.data();
}

std::string PlatformProgramPath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return Utf8(buffer.data());
        buffer.resize(buffer.size() * 2);
    }
}

std::string PlatformAppDataFolder() {
    const wchar_t* appData = _wgetenv(L"APPDATA");
    return appData ? Utf8(appData) : std::string();
}

// A named mutex: the system frees it when the process ends, however it ends.
bool AcquireInstanceLock(const std::string& name) {
    if (instanceMutex) return true;
    bool ok = false;
    const std::wstring wide = Wide(name.c_str(), ok);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, ok ? wide.c_str() : L"Tavro Atari ST Emulator");
    if (!mutex) return true;  // no way to tell: let the program run
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    instanceMutex = mutex;
    return true;
}

void ReleaseInstanceLock() {
    if (instanceMutex) CloseHandle(instanceMutex);
    instanceMutex = nullptr;
}

// The C runtime's narrow file functions take the ANSI code page; the
// program's paths are UTF-8. The linker sends every call of these (the C++
// library's file streams included) here, to the wide functions.
extern "C" {
FILE* __real_fopen(const char* name, const char* mode);
int __real_open(const char* name, int flags, ...);
int __real_rename(const char* from, const char* to);
int __real_remove(const char* name);
int __real_unlink(const char* name);

// A new file named by the pattern's last six X's, opened for reading and
// writing; the pattern gets the name.
int __wrap_mkstemp(char* pattern) {
    const size_t length = strlen(pattern);
    if (length < 6 || strcmp(pattern + length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return -1;
    }
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
    for (int tries = 0; tries < 1000; ++tries) {
        for (size_t i = length - 6; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            pattern[i] = letters[(seed >> 16) % 36];
        }
        const std::wstring wide = WideOrEmpty(pattern);
        if (wide.empty()) {
            errno = EINVAL;
            return -1;
        }
        const int fd =
            _wopen(wide.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

FILE* __wrap_fopen(const char* name, const char* mode) {
    bool okName = false, okMode = false;
    const std::wstring wideName = Wide(name, okName);
    const std::wstring wideMode = Wide(mode, okMode);
    if (!okName || !okMode) return __real_fopen(name, mode);
    return _wfopen(wideName.c_str(), wideMode.c_str());
}

int __wrap_open(const char* name, int flags, ...) {
    int mode = 0;
    if (flags & _O_CREAT) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, int);
        va_end(args);
    }
    // Binary unless text is asked for, as on the other systems.
    if (!(flags & _O_TEXT)) flags |= _O_BINARY;
    bool ok = false;
    const std::wstring wide = Wide(name, ok);
    if (!ok) return __real_open(name, flags, mode);
    return _wopen(wide.c_str(), flags, mode);
}

int __wrap_rename(const char* from, const char* to) {
    bool okFrom = false, okTo = false;
    const std::wstring wideFrom = Wide(from, okFrom);
    const std::wstring wideTo = Wide(to, okTo);
    if (!okFrom || !okTo) return __real_rename(from, to);
    // Like rename on the other systems: an existing target is replaced.
    if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
    const DWORD error = GetLastError();
    errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
    return -1;
}

int __wrap_remove(const char* name) {
    bool ok = false;
    const std::wstring wide = Wide(name, ok);
    return ok ? _wremove(wide.c_str()) : __real_remove(name);
}

int __wrap_unlink(const char* name) {
    bool ok = false;
    const std::wstring wide = Wide(name, ok);
    return ok ? _wunlink(wide.c_str()) : __real_unlink(name);
}
}

namespace posix_compat {

int Stat(const char* path, struct stat* st) {
    struct _stat64 wide;
    if (_wstat64(WideOrEmpty(path).c_str(), &wide) != 0) return -1;
    *st = {};
    st->st_mode = wide.st_mode;
    st->st_size = static_cast<decltype(st->st_size)>(wide.st_size);
    st->st_mtime = static_cast<decltype(st->st_mtime)>(wide.st_mtime);
    return 0;
}

int MakeFolder(const char* path) { return _wmkdir(WideOrEmpty(path).c_str()); }

int RemoveFolder(const char* path) { return _wrmdir(WideOrEmpty(path).c_str()); }

int ChangeMode(const char* path, int mode) {
    return _wchmod(WideOrEmpty(path).c_str(), mode & (_S_IREAD | _S_IWRITE));
}

}  // namespace posix_compat

int utimensat(int, const char* path, const struct timespec times[2], int) {
    struct __utimbuf64 stamp;
    stamp.actime = times[0].tv_sec;
    stamp.modtime = times[1].tv_sec;
    return _wutime64(WideOrEmpty(path).c_str(), &stamp);
}

int statvfs(const char* path, struct statvfs* out) {
    ULARGE_INTEGER available, total;
    if (!GetDiskFreeSpaceExW(WideOrEmpty(path).c_str(), &available, &total, nullptr)) return -1;
    out->f_frsize = 1;
    out->f_blocks = total.QuadPart;
    out->f_bavail = available.QuadPart;
    return 0;
}
