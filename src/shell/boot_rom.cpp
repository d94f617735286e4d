#include "shell/boot_rom.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "rom/boot_rom_image.h"

std::span<const unsigned char> BootRomBytes() { return {BootRomImage, BootRomImageSize}; }

bool WriteBootRom(const std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    if (target.filename().empty()) {
        error = "not a file name";
        return false;
    }
    std::string temporaryName(".");
    temporaryName.append(target.filename().string()).append(".tmp");
    fs::path temporary = target;
    temporary.replace_filename(temporaryName);

    const std::span<const unsigned char> image = BootRomBytes();
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot create " + temporary.string() + ": " + std::strerror(errno);
            return false;
        }
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
        out.close();
        if (!out) {
            error = "cannot write " + temporary.string();
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temporary, target, ec);
    if (ec) {
        error = "cannot rename " + temporary.string() + " to " + path + ": " + ec.message();
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return false;
    }
    return true;
}

int HandleBootRomOption(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--write-boot-rom") != 0) return -1;
    if (argc < 3) {
        std::fprintf(stderr, "--write-boot-rom needs a file name\n");
        return 1;
    }
    std::string error;
    if (!WriteBootRom(argv[2], error)) {
        std::fprintf(stderr, "Unable to write the boot ROM to %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    return 0;
}
