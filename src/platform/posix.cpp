#include <filesystem>

#include "platform/platform.h"

void PlatformStart(int&, char**&) {}

std::string PlatformProgramPath() {
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : program.string();
}

std::string PlatformAppDataFolder() { return {}; }
