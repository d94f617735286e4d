#include "shell/runner.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "board/reset.h"
#include "board/rom_list.h"
#include "board/scheduler.h"
#include "bus/memory.h"
#include "capture/recording.h"
#include "capture/screenshot.h"
#include "capture/video_recording.h"
#include "cpu/cpu.h"
#include "debugger/debug_script.h"
#include "debugger/debugger_view.h"
#include "floppy/disk_image.h"
#include "floppy/fdc.h"
#include "host/headless/headless.h"
#include "host/host.h"
#include "host/host_dialogs.h"
#include "host/host_sound.h"
#include "host/input.h"
#include "host/sdl/picture_session.h"
#include "host/sdl/sdl_dialogs.h"
#include "host/sdl/sdl_display.h"
#include "host/sdl/sdl_input.h"
#include "host/web/web_page.h"
#include "hostdrive/host_drive.h"
#include "platform/platform.h"
#include "shell/app.h"
#include "shell/display.h"
#include "shell/frame_driver.h"
#include "shell/movie.h"
#include "shell/pages/menu_pages.h"
#include "shell/pages/page_controls.h"
#include "shell/settings.h"
#include "shell/start_files.h"
#include "shell/view/page_view.h"
#include "snapshot/rewind.h"
#include "snapshot/slots.h"
#include "snapshot/snapshot.h"
#include "sound/sound_output.h"

namespace {

const char* const NoRomMessage =
    "Unable to run, no TOS ROM selected!\nPlease select a TOS ROM in the options.";
const char* const MenuFailureMessage =
    "Unable to draw the menu, so Tavro could not be used!\nTavro will now exit.";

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

// Reads and loads a script file given on the command line (none: nothing to
// do); false with a message when it cannot be read or has a bad line.
bool LoadScript(const std::string& path, const char* kind, int (*load)(const std::string&)) {
    if (path.empty()) return true;
    std::string text;
    if (!ReadTextFile(path, text)) {
        std::fprintf(stderr, "The %s script %s cannot be read.\n", kind, path.c_str());
        return false;
    }
    const int badLine = load(text);
    if (badLine != 0) {
        std::fprintf(stderr, "The %s script %s has a bad line: %d.\n", kind, path.c_str(), badLine);
        return false;
    }
    return true;
}

// Drive A is ejected when the program ends, so a changed image is written
// back. Returns false when that write-back failed.
bool EjectDriveAtExit() {
    const bool pending =
        machine.driveA.loaded && machine.driveA.modified && machine.driveA.writable;
    EjectImage();
    if (pending && machine.driveA.modified) {
        std::fprintf(stderr, "The disk image %s could not be written back.\n", machine.driveA.path);
        return false;
    }
    return true;
}

}  // namespace

const char* const ProgramHelp =
    "Usage: tavro [options] [FILE]\n"
    "  FILE                  a disk image (.st, .msa, .dim, .fdi): inserted into drive A,\n"
    "                        the machine starts on it; any other file: the TOS image\n"
    "  -debug                show the debugger's button on the menu bar\n"
    "  --headless            no window, device or menu: the machine runs at once\n"
    "  --run                 start the machine at once, as Run does\n"
    "  --frames N            quit through the normal shutdown after N emulated frames\n"
    "  --rom FILE            the TOS image for this run\n"
    "  --disk FILE           the floppy image in drive A for this run (written back at exit)\n"
    "  --host-drive DIR      the host folder shown to TOS as drive C: for this run\n"
    "  --machine stfm|ste    the machine for this run\n"
    "  --ram 512k|1m|2m      the RAM size for this run\n"
    "  --monitor colour|mono the monitor for this run\n"
    "  --fast-disk           floppy commands finish at once\n"
    "  --screenshot FILE     save the last picture as an 800 x 600 PNG at exit\n"
    "  --dump-memory FILE    save the machine's RAM (from address 0) at exit\n"
    "  --wav FILE            record the sound of the run\n"
    "  --save-snapshot FILE  save the machine when the run ends\n"
    "  --load-snapshot FILE  load the machine after the start-up reset\n"
    "  --record-movie FILE   record the run's input as a movie (FILE.snapshot beside it\n"
    "                        holds the machine at its start)\n"
    "  --record-video FILE   record the run's pictures and sound (.mp4, .mkv or .webm)\n"
    "  --video-lossless      the video's pictures exactly as shown (FFV1 in Matroska)\n"
    "  --play-movie FILE     replay a movie from its start; the machine is yours at its end\n"
    "  --home DIR            the folder of Tavro.ini, MemoryShot, shot, sound,\n"
    "                        crashLog.txt and TavroDefault.ROM; without it: the current\n"
#ifdef _WIN32
    "                        folder or the program's own when it holds Tavro.ini\n"
    "                        (portable use), else %APPDATA%\\Tavro, created when missing\n"
#else
    "                        folder when it holds Tavro.ini, else $XDG_DATA_HOME/tavro\n"
    "                        (by default ~/.local/share/tavro), created when missing\n"
#endif
    "  --input-script FILE   scripted keys, mouse, joystick and clock by frame\n"
    "  --debug-script FILE   a headless debugger session: keys and commands by frame,\n"
    "                        the registers and disassembly printed at every stop\n"
    "  --line-mode 0-3       display line mode; --texture; --profile\n"
    "  --warp                fast-forward the whole run (as the menu's toggle)\n"
    "  --rewind              keep rewind states in a headless run as a window does\n"
    "  --write-boot-rom FILE write the built-in boot ROM\n"
    "  --version, --help\n"
    "Options given here are not written back into Tavro.ini; a disk opened as FILE stays\n"
    "in drive A, as one inserted on the disk page.\n";

bool ParseRunnerOptions(int argc, char** argv, RunnerOptions& options, std::string& error) {
    bool fileGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "-debug") {
            options.debug = true;
        } else if (arg == "--run") {
            options.run = true;
        } else if (arg == "--help") {
            options.help = true;
        } else if (arg == "--frames" && hasValue) {
            if (!ParseInt(argv[++i], options.frames)) {
                error = "--frames needs a whole number of frames";
                return false;
            }
            options.framesGiven = true;
        } else if (arg == "--screenshot" && hasValue) {
            options.screenshot = argv[++i];
        } else if (arg == "--dump-memory" && hasValue) {
            options.dumpMemory = argv[++i];
        } else if (arg == "--line-mode" && hasValue) {
            if (!ParseInt(argv[++i], options.lineMode) || options.lineMode > 3) {
                error = "--line-mode takes 0, 1, 2 or 3";
                return false;
            }
        } else if (arg == "--texture") {
            options.useTexture = true;
        } else if (arg == "--profile") {
            options.profile = true;
        } else if (arg == "--warp") {
            options.warp = true;
        } else if (arg == "--rewind") {
            options.rewind = true;
        } else if (arg == "--rom" && hasValue) {
            options.romFile = argv[++i];
        } else if (arg == "--load-snapshot" && hasValue) {
            options.loadSnapshot = argv[++i];
        } else if (arg == "--save-snapshot" && hasValue) {
            options.saveSnapshot = argv[++i];
        } else if (arg == "--record-video" && hasValue) {
            options.recordVideo = argv[++i];
        } else if (arg == "--video-lossless") {
            options.videoLossless = true;
        } else if (arg == "--record-movie" && hasValue) {
            options.recordMovie = argv[++i];
        } else if (arg == "--play-movie" && hasValue) {
            options.playMovie = argv[++i];
        } else if (arg == "--disk" && hasValue) {
            options.disk = argv[++i];
        } else if (arg == "--host-drive" && hasValue) {
            options.hostDrive = argv[++i];
        } else if (arg == "--wav" && hasValue) {
            options.wav = argv[++i];
        } else if (arg == "--fast-disk") {
            options.fastDisk = true;
        } else if (arg == "--input-script" && hasValue) {
            options.inputScript = argv[++i];
        } else if (arg == "--debug-script" && hasValue) {
            options.debugScript = argv[++i];
            options.headless = true;
        } else if (arg == "--home" && hasValue) {
            options.home = argv[++i];
        } else if (arg == "--machine" && hasValue) {
            const std::string v = argv[++i];
            options.machineGiven = true;
            if (v == "stfm") {
                options.machine.model = MachineType::Stfm;
            } else if (v == "ste") {
                options.machine.model = MachineType::Ste;
            } else {
                error = "--machine takes stfm or ste";
                return false;
            }
        } else if (arg == "--monitor" && hasValue) {
            const std::string v = argv[++i];
            options.monitorGiven = true;
            if (v == "colour") {
                options.machine.monochrome = false;
            } else if (v == "mono") {
                options.machine.monochrome = true;
            } else {
                error = "--monitor takes colour or mono";
                return false;
            }
        } else if (arg == "--ram" && hasValue) {
            const std::string v = argv[++i];
            options.ramGiven = true;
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
        } else if (!arg.empty() && arg[0] != '-' && !fileGiven) {
            // A file opened with the program: a disk to run, or a TOS image.
            fileGiven = true;
            if (page_controls::IsDiskImageName(arg)) {
                options.disk = arg;
                options.diskToRun = true;
                options.run = true;
            } else {
                options.romFile = arg;
            }
        } else {
            error = "unknown or incomplete option: " + arg;
            return false;
        }
    }
    return true;
}

namespace {

// The settings the command line changes for this run only; they are put
// back before the settings are saved.
struct CommandLineOverrides {
    Settings loaded;
    RunnerOptions given;
    void Apply(const RunnerOptions& o) {
        loaded = settings;
        given = o;
        if (o.machineGiven) settings.machine = o.machine.model == MachineType::Ste ? 1 : 0;
        if (o.ramGiven) settings.ramSize = o.machine.ramSizeIndex;
        if (o.monitorGiven) settings.monitor = o.machine.monochrome ? 1 : 0;
        if (o.fastDisk) settings.fastDisk = 1;
        if (o.lineMode >= 0) settings.softwareMode = o.lineMode;
        if (o.useTexture) settings.useTexture = 1;
        if (o.profile) settings.profile = 1;
        if (!o.hostDrive.empty()) settings.hostDrive = o.hostDrive;
    }
    // Only what the command line set goes back: the options page's changes
    // of the others are the user's and are kept.
    void Restore() const {
        if (given.machineGiven) settings.machine = loaded.machine;
        if (given.ramGiven) settings.ramSize = loaded.ramSize;
        if (given.fastDisk) settings.fastDisk = loaded.fastDisk;
        if (given.lineMode >= 0) settings.softwareMode = loaded.softwareMode;
        if (given.useTexture) settings.useTexture = loaded.useTexture;
        if (given.profile) settings.profile = loaded.profile;
        if (!given.hostDrive.empty()) settings.hostDrive = loaded.hostDrive;
        if (given.monitorGiven) settings.monitor = loaded.monitor;
    }
};

// The TOS image: the command line's, else the start's choice (the ROM
// list's active one, the default file, the free TOS or the boot ROM).
std::string RomToLoad(const RunnerOptions& o) {
    if (!o.romFile.empty()) return o.romFile;
    const StartRom start = ChooseStartRom(FreeTosPath());
    if (!start.message.empty()) MessageBox(start.message, StartRomCaption, MessageIcon::Warning);
    return start.path;
}

const char* RomFailureReason(const std::string& rom, int32_t loaded) {
    std::error_code ec;
    if (!std::filesystem::exists(rom, ec)) return "the file does not exist";
    if (loaded == ImageTooLarge) return "it is larger than the 256 KB ROM area";
    if (loaded == ImageEmpty) return "it is empty or too short for a ROM header";
    if (loaded == ImageNotTos)
        return "it is not a TOS image: its header lacks the TOS start or names a base address "
               "the machine cannot map";
    return "it cannot be read";
}

// The RAM the machine has, byte for byte from address 0, through a temporary
// file and a rename.
bool SaveMemoryDump(const std::string& path) {
    std::vector<char> bytes(static_cast<size_t>(machine.ramTop) + 1);
    for (uint32_t a = 0; a <= machine.ramTop; ++a) bytes[a] = static_cast<char>(RamByte(a));
    const std::string temporary = path + ".tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f) written = std::fclose(f) == 0 && written;
    std::error_code ec;
    if (written) std::filesystem::rename(temporary, path, ec);
    if (!written || ec) {
        std::filesystem::remove(temporary, ec);
        std::fprintf(stderr, "The memory dump %s could not be written.\n", path.c_str());
        return false;
    }
    return true;
}

// A movie to record or replay from the command line, once the machine is set
// up; false (with the reason printed) when it cannot start.
bool StartMovie(const RunnerOptions& o) {
    std::string error;
    if ((!o.playMovie.empty() && !MoviePlayStart(o.playMovie, error)) ||
        (!o.recordMovie.empty() && !MovieRecordStart(o.recordMovie, error))) {
        MessageBox(error, "Movie", MessageIcon::Warning);
        return false;
    }
    return true;
}

// The program's loop between its passes (the page runs them from the
// browser's frames, outside RunProgram).
struct RunLoop {
    RunnerOptions options;
    CommandLineOverrides overrides;
    bool windowed = false;
    bool debugScripted = false;
    bool untilClosed = false;
    int32_t firstFrame = 0;
    int64_t machineCycles = 0;  // of the frames run, each at its own length
    bool inMenu = false;
    std::chrono::steady_clock::time_point lastMenuDraw;
    std::chrono::steady_clock::time_point lastMenuEvent;
};

constexpr std::chrono::milliseconds MenuSettleTime(500);

// One pass of the program's loop: input, a frame of the machine or of the
// menu; false when the run ends.
bool LoopPass(RunLoop& l) {
    const int frame = machine.scheduler.frameCount - l.firstFrame;
    if (!l.untilClosed && frame >= l.options.frames) return false;
    if (PumpMessages()) return false;
    if (l.debugScripted) {
        if (!DebugScriptStep(frame, stdout)) return false;
    } else if (!l.windowed && AppState == AppMenu) {
        return false;  // nothing can resume a headless menu
    }
    if (AppState == AppRunning) {
        HeadlessScriptFrame(frame);
        MovieFrameStart();
        if (!l.options.screenshot.empty() && frame + 1 == l.options.frames)
            PictureBeforeLastFrame();
    }
    // The frame now running has the length chosen at its start.
    const int32_t countBefore = machine.scheduler.frameCount;
    const int32_t cyclesOfFrame = machine.currentFrame.frameCycles;
    AppStep();
    if (machine.scheduler.frameCount == countBefore + 1) l.machineCycles += cyclesOfFrame;
    if (l.windowed && AppState == AppMenu) {
        // The paused menu draws (the menu over the last picture) at
        // about 60 frames a second only for a while after each window
        // event (its popups, focus and hover settle over several
        // frames), and once a second; between draws it sleeps until an
        // event comes (the page: until the browser's next frame).
        using Clock = std::chrono::steady_clock;
        const Clock::time_point now = Clock::now();
        if (!l.inMenu) l.lastMenuEvent = now;
        l.inMenu = true;
        // The Rewind control held steps back at its own pace.
        const bool settling = now - l.lastMenuEvent < MenuSettleTime || menuRewindHeld;
        if (settling || now - l.lastMenuDraw >= std::chrono::seconds(1)) {
            PresentFrame();
            l.lastMenuDraw = now;
        }
        if (SdlDisplayWaitEvents(settling ? 15 : 250)) l.lastMenuEvent = Clock::now();
    } else {
        l.inMenu = false;
    }
    return true;
}

// The run whose loop is going, for an end without a display.
RunLoop* activeRun = nullptr;

// The window system went away (the session ended): what needs no display is
// saved before the program ends (the machine may be amid a frame, so no
// snapshot).
void FinishWithoutDisplay() {
    RunLoop* l = activeRun;
    activeRun = nullptr;
    if (!l) return;
    std::fputs("The display is gone: the settings and the disk are saved.\n", stderr);
    std::string error;
    MovieStop(error);
    l->overrides.Restore();
    SaveSettings();
    VideoRecordingStop(error);
    RecorderFinish();
    EjectDriveAtExit();
    ReleaseInstanceLock();
}

// The end of a run: the settings, snapshots, recordings and pictures saved;
// the program's exit code.
int FinishRun(RunLoop& l) {
    if (l.options.profile) {
        // Machine time from the frames' real lengths: 50.05, 60.04 or 71.48
        // frames a second of it.
        const int32_t frames = machine.scheduler.frameCount - l.firstFrame;
        const double seconds = static_cast<double>(l.machineCycles) / CpuClockHz;
        std::printf(
            "Frames run: %d; machine time %.2f s, %.2f frames per second; the sound queue held "
            "at most %d bytes.\n",
            frames, seconds, seconds > 0 ? frames / seconds : 0.0, soundOutput.mostQueued);
        if (RewindEnabled()) {
            const RewindStats r = RewindGetStats();
            std::printf("Rewind: %zu states (%.1f s), %zu bytes, the largest %zu bytes.\n",
                        r.states, r.frames / 50.0, r.bytes, r.largest);
        }
    }

    activeRun = nullptr;
    if (l.windowed) SdlOnDisplayLost(nullptr);
    // Shutdown. The settings are written first: a failure in a later step
    // must not cost the user's l.options.
    std::string movieError;
    const bool movieSaved = MovieStop(movieError);
    if (!movieSaved) std::fprintf(stderr, "%s\n", movieError.c_str());
    if (l.windowed) {
        l.overrides.Restore();
        SaveSettings();
    }
    // The preview and the screenshot show the machine's last frame, also
    // when fast-forward skipped its picture.
    FrameDriverShowLastFrame();
    bool snapshotSaved = true;
    if (!l.options.saveSnapshot.empty()) {
        CaptureScreen();  // the snapshot's preview picture
        snapshotSaved = SnapshotSave(l.options.saveSnapshot);
        if (!snapshotSaved)
            std::fprintf(stderr, "The snapshot %s could not be saved.\n",
                         l.options.saveSnapshot.c_str());
    }
    if (l.windowed) DefaultSnapshotSave();
    SetAppState(AppNone);  // sound and input given back
    std::string videoError;
    const bool videoSaved = VideoRecordingStop(videoError);
    if (!videoSaved) std::fprintf(stderr, "%s\n", videoError.c_str());
    RecorderFinish();  // a --wav recording
    SoundShutdown();
    const bool pictureSaved =
        l.options.screenshot.empty() || PictureSaveScreenshot(l.options.screenshot);
    const bool memorySaved = l.options.dumpMemory.empty() || SaveMemoryDump(l.options.dumpMemory);
    sdlOverlayDraw = nullptr;
    sdlPictureFit = nullptr;
    sdlEventHook = nullptr;
    if (l.windowed) PageViewShutdown();
    PictureStop();
    InputShutdown();
    const bool ejected = EjectDriveAtExit();
    HostDriveSetFolder("");  // files the ST left open keep their old contents
    if (l.windowed) ReleaseInstanceLock();
    // A headless run whose machine only crashed has failed.
    const bool ran = l.windowed || !runGivenUp;
    return snapshotSaved && movieSaved && videoSaved && pictureSaved && memorySaved && ejected &&
                   ran
               ? 0
               : 1;
}

}  // namespace

int RunProgram(const RunnerOptions& options) noexcept {
    std::error_code ec;
    const bool windowed = !options.headless;
    if (windowed) HostSelectDialogs(&SdlDialogs);
    // Ended by the system, the run still quits through its shutdown.
    PlatformCatchTermination();
    // Nothing is written before the home folder is known to take files.
    HomeFolder home;
    std::string homeError;
    if (!ChooseHomeFolder(options.home, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), home,
                          homeError) ||
        !PrepareHomeFolder(home, homeError)) {
        if (windowed) std::fprintf(stderr, "%s\n", homeError.c_str());
        MessageBox(homeError, "Home Folder Error", MessageIcon::Error);
        return 1;
    }
    SetProgramFolder(home.path);
    recorderFolder = ProgramFile("sound");
    if (windowed) {
        if (!AcquireInstanceLock(InstanceLockName(home.path))) {
            MessageBox("Tavro is already running!", "Already Running...", MessageIcon::Warning);
            return 0;
        }
    }
    debugMode = options.debug;
    RegisterMenuPages();
    LoadSettings();
    CommandLineOverrides overrides;
    overrides.Apply(options);
    // Nobody can step back in a headless run: it keeps no states unless asked.
    if (!windowed) settings.rewind = options.rewind ? 1 : 0;
#ifndef __EMSCRIPTEN__  // the web page has its own full-screen button
    if (windowed && settings.askFullscreen)
        settings.fullscreen =
            MessageBox("Do you want to run Tavro in fullscreen ?", "Tavro v1.32",
                       MessageIcon::Question, MessageButtons::YesNo) != MessageAnswer::No;
#endif

    if (!BuildMachine(MachineConfigFromSettings())) {
        MessageBox("Insufficient RAM to run Tavro!", "Memory Error...", MessageIcon::Warning);
        return 1;
    }
    FrameDriverInstall();
    for (const char* folder : {"shot", "sound", "MemoryShot"})
        std::filesystem::create_directories(ProgramFile(folder), ec);

    // A file the window was asked to open that cannot be used is reported in
    // a message box and the start goes on as without it: the previous disk,
    // TOS and session, nothing run. A headless run fails with the reason.
    bool fileRefused = false;
    const auto refuse = [&](const std::string& text, const char* caption) {
        std::fprintf(stderr, "%s\n", text.c_str());
        if (windowed) MessageBox(text, caption, MessageIcon::Warning);
        fileRefused = true;
    };
    if (!options.disk.empty() && !InsertImage(options.disk.c_str())) {
        refuse("The disk image " + options.disk + " cannot be read.", "Disk Error");
        if (!windowed) return 1;
    }
    // A disk opened with the program is the drive's disk from now on, as one
    // inserted on the disk page (--disk is for this run only).
    if (windowed && options.diskToRun && machine.driveA.loaded) {
        const std::filesystem::path whole = std::filesystem::absolute(options.disk, ec);
        settings.driveA = ec ? options.disk : whole.lexically_normal().string();
    }
    if ((options.disk.empty() || !machine.driveA.loaded) && !InsertImage(settings.driveA.c_str())) {
        // The disk of the last session, else the default disk (the drive may stay empty).
        settings.driveA = ProgramFile("TavroDefault.ST");
        InsertImage(settings.driveA.c_str());
    }

    if (!HostDriveSetFolder(settings.hostDrive)) {
        std::fprintf(stderr, "The host drive folder %s does not exist.\n",
                     settings.hostDrive.c_str());
        if (!options.hostDrive.empty()) return 1;
    }

    std::string rom = RomToLoad(options);
    int32_t loaded = LoadRom(rom);
    if (loaded <= 0 && windowed && !options.romFile.empty()) {
        refuse("The TOS image " + options.romFile +
                   " cannot be used: " + RomFailureReason(rom, loaded) + ".",
               "Can't run...");
        RunnerOptions usual = options;
        usual.romFile.clear();
        rom = RomToLoad(usual);
        loaded = LoadRom(rom);
    }
    if (loaded <= 0) {
        std::fprintf(stderr, "%s\n(%s: %s)\n", NoRomMessage, rom.c_str(),
                     RomFailureReason(rom, loaded));
        // Headless runs have nothing to show; a window opens its menu, where
        // Run is refused until a ROM is chosen.
        if (!windowed) return 1;
    }
    const int32_t cartridge = RomListActiveId(true);
    if (cartridge < 0 || LoadCartridge(RomListPath(cartridge)) <= 0) ClearCartridge();

    // A start-up that fails past this point still takes the shutdown steps
    // that apply: the disk written back, the settings saved, the lock freed.
    const auto endEarly = [&](int code) {
        EjectDriveAtExit();
        if (windowed) {
            overrides.Restore();
            SaveSettings();
            ReleaseInstanceLock();
        }
        return code;
    };

    // Input: the window's keyboard, mouse and controller, or the headless
    // host fed by the input script.
    HostSelect(windowed && options.inputScript.empty() ? &SdlHost : &HeadlessHost);
    HeadlessReset();
    if (!PictureStart({windowed, settings.softwareMode, settings.useTexture != 0,
                       settings.useTextureFiltering != 0, settings.profile != 0}))
        return endEarly(-1);  // it has shown its message
    if (windowed) {
        // Without its menu the window offers no way to run or quit.
        if (!PageViewInit(SdlDisplayWindow(), SdlDisplayContext())) {
            MessageBox(MenuFailureMessage, "Graphics Error", MessageIcon::Warning);
            PageViewShutdown();
            PictureStop();
            return endEarly(-1);
        }
        sdlOverlayDraw = PageViewDraw;
        sdlPictureFit = [] {
            return SdlPictureFit{settings.wholeNumberScaling != 0, machine.monochromeMonitor};
        };
        sdlEventHook = PageViewEvent;
        DebuggerViewInstall();
    }
    if (!LoadScript(options.inputScript, "input",
                    [](const std::string& text) { return HeadlessLoadScript(text.c_str()); }) ||
        !LoadScript(options.debugScript, "debug", DebugScriptLoad)) {
        PictureStop();
        return endEarly(1);
    }
    if (!InputInit()) {  // it has shown its message
        sdlOverlayDraw = nullptr;
        sdlEventHook = nullptr;
        if (windowed) PageViewShutdown();
        PictureStop();
        return endEarly(-1);
    }
    // Sound: a window plays through the SDL audio device, whose writes pace
    // the run; headless runs hand their blocks over at once.
#ifdef __EMSCRIPTEN__
    HostSoundSelect(windowed ? &WebSound : &HeadlessSound);  // the page's AudioWorklet
#else
    HostSoundSelect(windowed ? &SdlSound : &HeadlessSound);
#endif
    SoundInit(settings.soundStickyFocus != 0);
    if (!options.wav.empty()) {
        soundRecorder = new SoundRecorder;
        RecorderStartFile(*soundRecorder, options.wav);
    }
    MachineReset(true);
    bool snapshotLoaded = false;
    if (!options.loadSnapshot.empty()) {
        snapshotLoaded = SnapshotLoad(options.loadSnapshot);
        if (!snapshotLoaded) {
            refuse("The snapshot " + options.loadSnapshot + " could not be loaded.",
                   "Snapshot Error");
            if (!windowed) return 1;
            MachineReset(true);  // nothing of a half-read snapshot stays
        }
    }

    // Headless runs start at once and keep no default snapshot: a batch run
    // leaves the machine of the windowed program alone.
    AppState = AppNone;
    AppStateHandled = AppNone;
    const bool debugScripted = !options.debugScript.empty();
    // A snapshot brings its own monitor, so a run given --monitor starts cold
    // on the monitor it asked for instead of resuming the last session.
    // A disk opened with the program starts cold on that disk.
    const bool resumeDefault =
        !snapshotLoaded && !options.monitorGiven && !(options.diskToRun && !fileRefused);
    if (debugScripted) {
        // The session starts in the debugger, the machine stopped at reset.
        debugMode = true;
        currentPage = 0;
        SetAppState(AppMenu);
    } else if (!windowed) {
        SetAppState(AppRunning);
    } else if (resumeDefault && DefaultSnapshotLoad()) {
        currentPage = 3;
        SetAppState(settings.defaultMemRun ? AppRunning : AppMenu);
    } else {
#ifdef __EMSCRIPTEN__
        if (windowed && resumeDefault) WebSetAsideUnreadableSnapshot();
#endif
        SetAppState(AppMenu);
    }
    if (!StartMovie(options)) {
        fileRefused = true;
        if (!windowed) {
            PictureStop();
            return endEarly(1);
        }
    }
    if (windowed && !fileRefused && (options.run || !options.playMovie.empty()) &&
        machine.romLoaded) {
        ShowPage(-1);
        SetAppState(AppRunning);
    }

    if (!options.recordVideo.empty()) {
        std::string error;
        if (!VideoRecordingStartHere(options.recordVideo, options.videoLossless, error)) {
            refuse("The video " + options.recordVideo + " cannot be recorded: " + error + ".",
                   "Video");
            if (!windowed) {
                PictureStop();
                return endEarly(1);
            }
        }
    }

    fastForwardToggle = options.warp;
    auto* run = new RunLoop;
    run->options = options;
    run->overrides = overrides;
    run->windowed = windowed;
    run->debugScripted = debugScripted;
    run->firstFrame = machine.scheduler.frameCount;
    run->untilClosed = windowed && !options.framesGiven;
    run->lastMenuDraw = std::chrono::steady_clock::now();
    run->lastMenuEvent = run->lastMenuDraw;
    if (windowed) {
        activeRun = run;
        SdlOnDisplayLost(FinishWithoutDisplay);
    }
#ifdef __EMSCRIPTEN__
    // The page runs the loop's passes from the browser's frames and never
    // comes back here.
    if (windowed) {
        WebRunLoop([](void* loop) { return LoopPass(*static_cast<RunLoop*>(loop)); },
                   [](void* loop) {
                       auto* ended = static_cast<RunLoop*>(loop);
                       const int code = FinishRun(*ended);
                       delete ended;
                       return code;
                   },
                   [](void* loop) {
                       // The settings as the exit saves them, while the run goes on.
                       const Settings now = settings;
                       static_cast<RunLoop*>(loop)->overrides.Restore();
                       const bool saved = SaveSettings();
                       settings = now;
                       return saved;
                   },
                   run);
    }
#endif
    while (LoopPass(*run)) {
    }
    const int code = FinishRun(*run);
    delete run;
    return code;
}
