#include "shell/runner.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "cpu/cpu.h"
#include "host/headless/headless.h"
#include "host/host.h"
#include "host/input.h"
#include "machine/reset.h"
#include "machine/scheduler.h"
#include "snapshot/snapshot.h"

namespace {

const char* const NoRomMessage =
    "Unable to run, no TOS ROM selected!\nPlease select a TOS ROM in the options.";

bool ParseInt(const char* text, int& value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < 0 || v > 100000000) return false;
    value = static_cast<int>(v);
    return true;
}

bool ReadTextFile(const std::string& path, std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        text.append(buffer, got);
        if (text.size() > (1u << 24)) break;  // a script is small; refuse runaway files
    }
    const bool ok = !std::ferror(f) && text.size() <= (1u << 24);
    std::fclose(f);
    return ok;
}

}  // namespace

bool WriteCrashLog(const std::string& folder) {
    const std::filesystem::path path = std::filesystem::path(folder) / "crashLog.txt";
    std::FILE* f = std::fopen(path.string().c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "PC: $%08x  SR: $%04x\n", cpu.pc, CpuGetSr());
    for (int i = 0; i < 8; ++i)
        std::fprintf(f, "D%d: $%08x  A%d: $%08x\n", i, cpu.d[i], i, cpu.a[i]);
    std::fprintf(f, "ASP: $%08x\n", cpu.otherSp);
    std::fprintf(f, "Odometer: $%08x\n", static_cast<uint32_t>(cpu.cycleCounter));
    std::fprintf(f, "$466 = $%08x\n", RamLong(0x466));
    return std::fclose(f) == 0;
}

bool ParseRunnerOptions(int argc, char** argv, RunnerOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--frames" && hasValue) {
            if (!ParseInt(argv[++i], options.frames)) {
                error = "--frames needs a whole number of frames";
                return false;
            }
        } else if (arg == "--rom" && hasValue) {
            options.romFile = argv[++i];
        } else if (arg == "--load-snapshot" && hasValue) {
            options.loadSnapshot = argv[++i];
        } else if (arg == "--save-snapshot" && hasValue) {
            options.saveSnapshot = argv[++i];
        } else if (arg == "--input-script" && hasValue) {
            options.inputScript = argv[++i];
        } else if (arg == "--home" && hasValue) {
            options.home = argv[++i];
        } else if (arg == "--machine" && hasValue) {
            const std::string v = argv[++i];
            if (v == "stfm") {
                options.machine.model = MachineType::Stfm;
            } else if (v == "ste") {
                options.machine.model = MachineType::Ste;
            } else {
                error = "--machine takes stfm or ste";
                return false;
            }
        } else if (arg == "--ram" && hasValue) {
            const std::string v = argv[++i];
            if (v == "512k") {
                options.machine.ramSizeIndex = 0;
            } else if (v == "1m") {
                options.machine.ramSizeIndex = 1;
            } else if (v == "2m") {
                options.machine.ramSizeIndex = 2;
            } else {
                error = "--ram takes 512k, 1m or 2m";
                return false;
            }
        } else {
            error = "unknown or incomplete option: " + arg;
            return false;
        }
    }
    return true;
}

int RunHeadless(const RunnerOptions& options) {
    std::error_code ec;
    if (!std::filesystem::is_directory(options.home, ec)) {
        std::fprintf(stderr, "The home folder %s does not exist.\n", options.home.c_str());
        return 1;
    }
    if (!BuildMachine(options.machine)) {
        std::fprintf(stderr, "Insufficient RAM to run Tavro!\n");
        return 1;
    }
    const std::string rom =
        options.romFile.empty()
            ? (std::filesystem::path(options.home) / "TavroDefault.ROM").string()
            : options.romFile;
    const int32_t loaded = LoadRom(rom);
    if (loaded <= 0) {
        const char* reason = "it cannot be read";
        if (!std::filesystem::exists(rom, ec)) reason = "the file does not exist";
        else if (loaded == ImageTooLarge) reason = "it is larger than the 256 KB ROM area";
        else if (loaded == ImageEmpty) reason = "it is empty or too short for a ROM header";
        std::fprintf(stderr, "%s\n(%s: %s)\n", NoRomMessage, rom.c_str(), reason);
        return 1;
    }
    HostSelect(&HeadlessHost);
    HeadlessReset();
    if (!options.inputScript.empty()) {
        std::string text;
        if (!ReadTextFile(options.inputScript, text)) {
            std::fprintf(stderr, "The input script %s cannot be read.\n",
                         options.inputScript.c_str());
            return 1;
        }
        const int badLine = HeadlessLoadScript(text.c_str());
        if (badLine != 0) {
            std::fprintf(stderr, "The input script %s has a bad line: %d.\n",
                         options.inputScript.c_str(), badLine);
            return 1;
        }
    }
    InputInit();
    InputAcquire();
    MachineReset(true);
    if (!options.loadSnapshot.empty() && !SnapshotLoad(options.loadSnapshot)) {
        std::fprintf(stderr, "The snapshot %s could not be loaded.\n",
                     options.loadSnapshot.c_str());
        return 1;
    }
    for (int frame = 0; frame < options.frames; ++frame) {
        HeadlessScriptFrame(frame);
        uint32_t status = SliceDone;
        if (FrameLoop(&status) == FrameResult::Stopped) {
            // A CPU stop: crash log, then a cold reset, as the running state does.
            if (!WriteCrashLog(options.home))
                std::fprintf(stderr, "The crash log could not be written in %s.\n",
                             options.home.c_str());
            MachineReset(true);
        }
    }
    InputUnacquire();
    InputShutdown();
    if (!options.saveSnapshot.empty() && !SnapshotSave(options.saveSnapshot)) {
        std::fprintf(stderr, "The snapshot %s could not be saved.\n", options.saveSnapshot.c_str());
        return 1;
    }
    return 0;
}
