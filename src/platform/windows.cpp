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

// The memory streams open now: their memory, to be filled at fclose.
struct MemoryStream {
    FILE* file;
    void* buffer;
    size_t size;
    bool write;
};
std::vector<MemoryStream> memoryStreams;

std::wstring WideOrEmpty(const char* utf8) {
    bool ok = false;
    return Wide(utf8, ok);
}

}  // namespace

namespace {

// Whether a standard stream leads somewhere (a console, a file, a pipe).
bool StreamConnected(FILE* stream) {
    const int fd = _fileno(stream);
    return fd >= 0 && _get_osfhandle(fd) != -1;
}

}  // namespace

void PlatformStart(int& argc, char**& argv) {
    // The program is a windowed one: started from a console, its messages
    // and --help go there unless they are sent elsewhere already.
    if ((!StreamConnected(stdout) || !StreamConnected(stderr)) &&
        AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!StreamConnected(stdout)) freopen("CONOUT$", "w", stdout);
        if (!StreamConnected(stderr)) freopen("CONOUT$", "w", stderr);
    }
    _fmode = _O_BINARY;  // files are bytes, as on the other systems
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

void PlatformCatchTermination() {}

bool PlatformTerminationRequested() { return false; }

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
int __real_fclose(FILE* file);

// The C++ library converts between narrow and wide strings (file system
// paths among them) one character at a time through these two, which take
// the C runtime's code page: here they speak UTF-8, the program's encoding.
// Writing takes a character outside the Basic Multilingual Plane from its
// surrogate pair (the high half waits in the state); reading stops at one,
// since one call gives one wide character.
size_t __wrap_mbrtowc(wchar_t* out, const char* in, size_t n, mbstate_t* state) {
    if (!in) return 0;
    if (n == 0) return static_cast<size_t>(-2);
    const auto* b = reinterpret_cast<const unsigned char*>(in);
    (void)state;
    unsigned code = 0;
    size_t length = 0;
    if (b[0] < 0x80) {
        code = b[0];
        length = 1;
    } else if ((b[0] & 0xE0) == 0xC0) {
        code = b[0] & 0x1F;
        length = 2;
    } else if ((b[0] & 0xF0) == 0xE0) {
        code = b[0] & 0x0F;
        length = 3;
    } else {
        errno = EILSEQ;
        return static_cast<size_t>(-1);
    }
    if (n < length) return static_cast<size_t>(-2);
    for (size_t i = 1; i < length; ++i) {
        if ((b[i] & 0xC0) != 0x80) {
            errno = EILSEQ;
            return static_cast<size_t>(-1);
        }
        code = code << 6 | (b[i] & 0x3F);
    }
    if ((length == 2 && code < 0x80) || (length == 3 && code < 0x800) ||
        (code >= 0xD800 && code < 0xE000)) {
        errno = EILSEQ;
        return static_cast<size_t>(-1);
    }
    if (out) *out = static_cast<wchar_t>(code);
    return code == 0 ? 0 : length;
}

size_t __wrap_wcrtomb(char* out, wchar_t wide, mbstate_t* state) {
    static mbstate_t own = 0;
    if (!state) state = &own;
    if (!out) {
        *state = 0;
        return 1;
    }
    unsigned code = static_cast<unsigned short>(wide);
    if (code >= 0xD800 && code < 0xDC00) {  // the high half: kept for the low one
        *state = static_cast<mbstate_t>(code);
        return 0;
    }
    if (code >= 0xDC00 && code < 0xE000) {
        const unsigned high = static_cast<unsigned>(*state);
        *state = 0;
        if (high < 0xD800 || high >= 0xDC00) {
            errno = EILSEQ;
            return static_cast<size_t>(-1);
        }
        code = 0x10000 + ((high - 0xD800) << 10) + (code - 0xDC00);
    }
    auto* b = reinterpret_cast<unsigned char*>(out);
    if (code < 0x80) {
        b[0] = static_cast<unsigned char>(code);
        return 1;
    }
    if (code < 0x800) {
        b[0] = static_cast<unsigned char>(0xC0 | code >> 6);
        b[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        b[0] = static_cast<unsigned char>(0xE0 | code >> 12);
        b[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
        b[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 3;
    }
    b[0] = static_cast<unsigned char>(0xF0 | code >> 18);
    b[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
    b[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
    b[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 4;
}

// The most bytes one character takes, which the C++ library sizes its
// buffers by: UTF-8's. (The C runtime's function, as the library calls it.)
int __wrap____mb_cur_max_func() { return 4; }
int (*__imp____mb_cur_max_func)() = __wrap____mb_cur_max_func;

int __wrap_fclose(FILE* file) {
    for (size_t i = 0; i < memoryStreams.size(); ++i) {
        if (memoryStreams[i].file != file) continue;
        const MemoryStream m = memoryStreams[i];
        memoryStreams.erase(memoryStreams.begin() + static_cast<std::ptrdiff_t>(i));
        if (m.write && fflush(file) == 0) {
            rewind(file);
            const size_t n = fread(m.buffer, 1, m.size, file);
            // Like a memory stream with room left: the text ends in a zero.
            if (n < m.size) static_cast<char*>(m.buffer)[n] = 0;
        }
        break;
    }
    return __real_fclose(file);
}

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

FILE* fmemopen(void* buffer, size_t size, const char* mode) {
    wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
    if (!GetTempPathW(MAX_PATH + 1, folder) || !GetTempFileNameW(folder, L"tav", 0, name))
        return nullptr;
    // Deleted by the system when closed; kept in memory where it can.
    HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    FILE* file = _fdopen(fd, "w+b");
    if (!file) {
        _close(fd);
        return nullptr;
    }
    const bool write = mode[0] == 'w' || mode[0] == 'a' || strchr(mode, '+');
    if (mode[0] == 'r' || mode[0] == 'a') {
        if (size && fwrite(buffer, 1, size, file) != size) {
            __real_fclose(file);
            return nullptr;
        }
        if (mode[0] == 'r') rewind(file);
    }
    memoryStreams.push_back({file, buffer, size, write});
    return file;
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
