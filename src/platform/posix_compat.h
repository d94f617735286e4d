// The few POSIX file calls the disk and host-drive code makes, on Windows:
// UTF-8 paths through the wide-character functions (platform/windows.cpp).
// Elsewhere the system's own. Include after <fcntl.h>, <sys/stat.h> and
// <unistd.h>.
#pragma once

#ifdef _WIN32
#include <io.h>

#include <cstdio>
#include <ctime>

namespace posix_compat {
int Stat(const char* path, struct stat* st);
int MakeFolder(const char* path);
int RemoveFolder(const char* path);
int ChangeMode(const char* path, int mode);
}  // namespace posix_compat

#ifndef TAVRO_POSIX_COMPAT_DEFINITIONS
#define stat(path, st) posix_compat::Stat(path, st)
#define mkdir(path, mode) posix_compat::MakeFolder(path)
#define rmdir(path) posix_compat::RemoveFolder(path)
#define chmod(path, mode) posix_compat::ChangeMode(path, mode)
#endif

inline int fsync(int fd) { return _commit(fd); }

// Windows keeps no POSIX modes; a file's read-only attribute is set by path.
inline int fchmod(int, int) { return 0; }

inline struct tm* localtime_r(const time_t* t, struct tm* out) {
    return localtime_s(out, t) == 0 ? out : nullptr;
}

#ifndef AT_FDCWD
#define AT_FDCWD (-100)
#endif
int utimensat(int, const char* path, const struct timespec times[2], int);

// A stream over `size` bytes of memory: a temporary file that holds them,
// written back into the memory when the stream is closed (fclose goes
// through platform/windows.cpp for that).
FILE* fmemopen(void* buffer, size_t size, const char* mode);

struct statvfs {
    unsigned long long f_frsize = 1, f_blocks = 0, f_bavail = 0;
};
int statvfs(const char* path, struct statvfs* out);
#endif
