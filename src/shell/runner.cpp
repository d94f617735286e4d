#include "shell/runner.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "capture/recording.h"
#include "capture/screenshot.h"
#include "cpu/cpu.h"
#include "floppy/disk_image.h"
#include "floppy/fdc.h"
#include "host/headless/headless.h"
#include "host/host.h"
#include "host/host_sound.h"
#include "host/input.h"
#include "host/sdl/picture_session.h"
#include "machine/reset.h"
#include "machine/scheduler.h"
#include "shell/settings.h"
#include "snapshot/snapshot.h"
#include "sound/sound_output.h"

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

// Drive A is ejected when the program ends, so a changed image is written
// back. Returns false when that write-back failed.
bool EjectDriveAtExit() {
    const bool pending = driveA.loaded && driveA.modified && driveA.writable;
    EjectImage();
    if (pending && driveA.modified) {
        std::fprintf(stderr, "The disk image %s could not be written back.\n", driveA.path);
        return false;
    }
    return true;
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
            options.framesGiven = true;
        } else if (arg == "--screenshot" && hasValue) {
            options.screenshot = argv[++i];
        } else if (arg == "--line-mode" && hasValue) {
            if (!ParseInt(argv[++i], options.lineMode) || options.lineMode > 3) {
                error = "--line-mode takes 0, 1, 2 or 3";
                return false;
            }
        } else if (arg == "--texture") {
            options.useTexture = true;
        } else if (arg == "--profile") {
            options.profile = true;
        } else if (arg == "--rom" && hasValue) {
            options.romFile = argv[++i];
        } else if (arg == "--load-snapshot" && hasValue) {
            options.loadSnapshot = argv[++i];
        } else if (arg == "--save-snapshot" && hasValue) {
            options.saveSnapshot = argv[++i];
        } else if (arg == "--disk" && hasValue) {
            options.disk = argv[++i];
        } else if (arg == "--wav" && hasValue) {
            options.wav = argv[++i];
        } else if (arg == "--fast-disk") {
            options.fastDisk = true;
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
    if (options.fastDisk) settings.fastDisk = 1;
    if (!options.disk.empty()) {
        if (!InsertImage(options.disk.c_str())) {
            std::fprintf(stderr, "The disk image %s cannot be read.\n", options.disk.c_str());
            return 1;
        }
    } else if (!InsertImage(settings.driveA.c_str())) {
        // The disk of the last session, else the default disk (the drive may stay empty).
        settings.driveA = (std::filesystem::path(options.home) / "TavroDefault.ST").string();
        InsertImage(settings.driveA.c_str());
    }
    HostSelect(&HeadlessHost);
    HeadlessReset();
    if (!PictureStart(
            {!options.headless, options.lineMode, options.useTexture, false, options.profile}))
        return 1;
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
    // Sound: a window plays through the SDL audio device, whose writes pace
    // the run; headless runs hand their blocks over at once.
    HostSoundSelect(options.headless ? &HeadlessSound : &SdlSound);
    SoundInit();
    SoundStart();
    if (!options.wav.empty()) {
        soundRecorder = new SoundRecorder;
        RecorderStartFile(*soundRecorder, options.wav);
    }
    MachineReset(true);
    if (!options.loadSnapshot.empty() && !SnapshotLoad(options.loadSnapshot)) {
        std::fprintf(stderr, "The snapshot %s could not be loaded.\n",
                     options.loadSnapshot.c_str());
        return 1;
    }
    const bool untilClosed = !options.headless && !options.framesGiven;
    for (int frame = 0; frame < options.frames || untilClosed; ++frame) {
        if (!PictureWindowOpen()) break;
        if (!options.screenshot.empty() && frame + 1 == options.frames) PictureBeforeLastFrame();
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
    SoundStop();
    SoundShutdown();  // finishes a --wav recording
    bool snapshotSaved = true;
    if (!options.saveSnapshot.empty()) {
        CaptureScreen();  // the snapshot's preview picture
        snapshotSaved = SnapshotSave(options.saveSnapshot);
        if (!snapshotSaved)
            std::fprintf(stderr, "The snapshot %s could not be saved.\n",
                         options.saveSnapshot.c_str());
    }
    const bool pictureSaved =
        options.screenshot.empty() || PictureSaveScreenshot(options.screenshot);
    PictureStop();
    if (!pictureSaved) {
        EjectDriveAtExit();
        return 1;
    }
    InputUnacquire();
    InputShutdown();
    const bool ejected = EjectDriveAtExit();
    return snapshotSaved && ejected ? 0 : 1;
}
