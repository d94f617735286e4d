#include "shell/movie.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <set>
#include <vector>

#include "board/reset.h"
#include "board/scheduler.h"
#include "chips/ikbd.h"
#include "floppy/disk_image.h"
#include "floppy/image_stream.h"
#include "host/host.h"
#include "host/host_dialogs.h"
#include "host/input.h"
#include "shell/movie_format.h"
#include "shell/settings.h"
#include "shell/sha256.h"
#include "snapshot/snapshot.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t MostMovieBytes = size_t{1} << 28;
constexpr size_t MostSnapshotBytes = size_t{1} << 26;
constexpr size_t MostPending = 2 * (HostQueueMostKeys + HostQueueMostMouse);

MovieMode mode = MovieMode::None;
int32_t origin = 0;  // machine.scheduler.frameCount at the movie's frame 0

// The host table while a movie runs: the one chosen at start-up with the
// keyboard processor's clock (and, in a replay, the device reads) replaced.
const HostOps* underlying = nullptr;
HostOps wrapped{};

struct Recorder {
    std::string path;
    Movie movie;
    int32_t lastHookFrame = -1;
    bool syncPending = false;
    // Events queued since the last frame start. A window takes its events
    // also at a frame's end (when the picture is presented), so an event is
    // the input of the next frame that runs, and is stamped when it starts.
    std::vector<HostInputEvent> pending;
    bool buttons[2] = {false, false};  // as queued so far
    bool diskLoaded = false;
    std::string diskPath;
    int joystick = 0;
} rec;

struct Player {
    Movie movie;
    size_t next = 0;
    bool injecting = false;
    bool buttons[2] = {false, false};
    std::deque<HostUtcTime> clock;  // readings still due this frame
    bool haveClock = false;
    HostUtcTime lastClock{};
    bool savedArrows = true;
    int savedFastDisk = 0;
    int savedProtect = 0;
    int savedSound[4] = {};
} play;

// The settings that change what the machine carries in its sound state.
int* const soundSettings[4] = {&settings.ymSound, &settings.dacSound, &settings.diskSound,
                               &settings.lowPass};

int32_t Frame() { return machine.scheduler.frameCount - origin; }

// The emulator's own keys (reset, menu, fast-forward, screenshot) are not the
// machine's input: a reset is recorded as such, the others change nothing in it.
bool MachineKey(int dik) {
    return dik != DikF11 && dik != DikF12 && dik != DikNumLock && dik != DikPrintScreen;
}

bool ReadWhole(const std::string& path, size_t most, std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buffer[1 << 16];
    size_t got;
    bool ok = true;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        bytes.append(buffer, got);
        if (bytes.size() > most) {
            ok = false;
            break;
        }
    }
    ok = ok && !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Through a temporary file and a rename, so a failed write keeps the old file.
bool WriteWhole(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f) ok = std::fclose(f) == 0 && ok;
    std::error_code ec;
    if (ok) fs::rename(temporary, path, ec);
    if (!ok || ec) {
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

void Add(MovieAction a) {
    a.frame = Frame();
    if (a.frame < 0) return;  // the machine went back before the movie's start
    rec.movie.actions.push_back(std::move(a));
}

MovieAction Action(MovieVerb verb, int32_t a = 0, int32_t b = 0) {
    MovieAction m;
    m.verb = verb;
    m.a = a;
    m.b = b;
    return m;
}

void RecordButton(int button, bool down) {
    if (button > 1 || rec.buttons[button] == down) return;  // no change the machine sees
    rec.buttons[button] = down;
    Add(Action(MovieVerb::Buttons, rec.buttons[0], rec.buttons[1]));
}

// The input layer as it stands: keys and buttons held, then what waits in
// the host's queue. A replay puts it back exactly, whatever happened between
// frames (the menu, a held reset key) to change it. A key held since the
// machine resumed is noted as the machine's polls take it (IkbdHostKeyCounts).
void RecordSync() {
    uint8_t keys[HostKeyCount];
    bool left = false, right = false;
    InputGetHeld(keys, &left, &right);
    MovieAction held = Action(MovieVerb::Held, left, right);
    for (int k = 1; k < HostKeyCount; ++k) {
        if ((keys[k] & HostKeyDownBit) && MachineKey(k) && IkbdHostKeyCounts(k))
            held.keys.push_back(static_cast<uint8_t>(k));
    }
    Add(std::move(held));
    rec.buttons[0] = left;
    rec.buttons[1] = right;
    for (const HostKeyEvent& e : hostInput.keys)
        if (MachineKey(e.dik)) Add(Action(e.down ? MovieVerb::Press : MovieVerb::Release, e.dik));
    for (const HostMouseEvent& e : hostInput.mouse) {
        if (e.button < 0) {
            Add(Action(MovieVerb::Mouse, e.dx, e.dy));
        } else {
            RecordButton(e.button, e.down);
        }
    }
    rec.syncPending = false;
    rec.pending.clear();  // what the queue holds was written above
}

void RecordPending() {
    for (const HostInputEvent& e : rec.pending) {
        if (e.kind == HostInputKind::Key && MachineKey(e.code)) {
            Add(Action(e.down ? MovieVerb::Press : MovieVerb::Release, e.code));
        } else if (e.kind == HostInputKind::Button) {
            RecordButton(e.code, e.down);
        } else if (e.kind == HostInputKind::Motion) {
            Add(Action(MovieVerb::Mouse, e.dx, e.dy));
        }
    }
    rec.pending.clear();
}

bool RecordTap(const HostInputEvent& e) {
    if (e.kind == HostInputKind::Clear) {
        rec.syncPending = true;
        rec.pending.clear();
    } else if (rec.pending.size() < MostPending) {
        rec.pending.push_back(e);
    } else {
        // No frame has started for long (the debugger runs the machine):
        // the next one pins the whole input state instead.
        rec.syncPending = true;
        rec.pending.clear();
    }
    return true;
}

HostUtcTime RecordClock() {
    const HostUtcTime t = underlying->utcNow();
    MovieAction a = Action(MovieVerb::Utc);
    a.time = t;
    Add(std::move(a));
    return t;
}

// The digest of the image's bytes as the drive reads them: the file, or the
// member of a zip archive ("games.zip/demo.st"). False when it cannot be read.
bool ImageSha256(const std::string& path, std::string& hex) {
    ImageStream* stream = OpenImageFile(path.c_str());
    if (!stream) return false;
    Sha256 sha;
    std::vector<uint8_t> buffer(1 << 16);
    size_t got;
    while ((got = StreamRead(buffer.data(), 1, buffer.size(), stream)) > 0)
        sha.Add(buffer.data(), got);
    if (StreamClose(stream) != 0) return false;
    hex = sha.FinishHex();
    return true;
}

std::string DiskHash(const std::string& path) {
    std::string hex;
    if (!ImageSha256(path, hex)) {
        std::fprintf(stderr, "The disk image %s cannot be read for the movie.\n", path.c_str());
        hex.assign(64, '0');
    }
    return hex;
}

// A movie names an image on one line.
bool Nameable(const std::string& path) { return path.find_first_of("\r\n") == std::string::npos; }

bool FinishRecording(int32_t endFrame, std::string& error);

void RecordDisk() {
    const bool loaded = machine.driveA.loaded;
    const std::string path = loaded ? machine.driveA.path : "";
    if (loaded == rec.diskLoaded && path == rec.diskPath) return;
    if (!Nameable(path)) {
        std::string error;
        FinishRecording(Frame(), error);
        std::fprintf(stderr, "%s\n",
                     error.empty() ? "A disk image whose name holds a line break cannot be named "
                                     "in a movie: the recording has stopped."
                                   : error.c_str());
        return;
    }
    rec.diskLoaded = loaded;
    rec.diskPath = path;
    if (!loaded) {
        Add(Action(MovieVerb::Eject));
        return;
    }
    MovieAction a = Action(MovieVerb::Insert);
    a.sha256 = DiskHash(path);
    a.path = path;
    Add(std::move(a));
}

void Unhook() {
    hostInputTap = nullptr;
    if (&Host() == &wrapped) HostSelect(underlying);
    underlying = nullptr;
    mode = MovieMode::None;
}

void Hook(MovieMode m, bool (*tap)(const HostInputEvent&), HostUtcTime (*clock)()) {
    underlying = &Host();
    wrapped = *underlying;
    wrapped.utcNow = clock;
    if (m == MovieMode::Playing) {
        // The machine's input comes from the movie alone: reads always
        // succeed, with nothing held.
        wrapped.readKeyboard = [](uint8_t keys[HostKeyCount]) {
            for (int k = 0; k < HostKeyCount; ++k) keys[k] = 0;
            return true;
        };
        wrapped.readMouse = [](HostMouse* mouse) {
            *mouse = HostMouse{};
            return true;
        };
    }
    HostSelect(&wrapped);
    hostInputTap = tap;
    mode = m;
}

// ---------------------------------------------------------------------------
// Replay

void FinishReplay(const char* why) {
    joystickOverride = -1;
    inputOptions.arrowForJoystick = play.savedArrows;
    ApplyArrowKeySetting();
    settings.fastDisk = play.savedFastDisk;
    settings.floppyAProtected = play.savedProtect;
    for (int i = 0; i < 4; ++i) *soundSettings[i] = play.savedSound[i];
    play.clock.clear();
    Unhook();
    if (why) std::fprintf(stderr, "%s\n", why);
}

bool PlayTap(const HostInputEvent& e) {
    if (play.injecting || e.kind == HostInputKind::Clear) return true;
    // The menu key hands the machine back to the user at once.
    if (e.kind == HostInputKind::Key && e.code == DikF12 && e.down) {
        FinishReplay("The movie was stopped: the machine is yours.");
        return true;
    }
    return false;
}

HostUtcTime PlayClock() {
    if (!play.clock.empty()) {
        play.lastClock = play.clock.front();
        play.clock.pop_front();
        play.haveClock = true;
    }
    return play.haveClock ? play.lastClock : underlying->utcNow();
}

void SetButtons(bool left, bool right) {
    const bool want[2] = {left, right};
    for (int b = 0; b < 2; ++b) {
        if (play.buttons[b] == want[b]) continue;
        play.buttons[b] = want[b];
        HostQueueButton(b, want[b]);
    }
}

// Applies one line; false when the replay has stopped at it.
bool Apply(const MovieAction& a) {
    play.injecting = true;
    switch (a.verb) {
        case MovieVerb::Held: {
            uint8_t keys[HostKeyCount] = {};
            for (uint8_t k : a.keys) keys[k] = HostKeyDownBit;
            InputSetHeld(keys, a.a != 0, a.b != 0);
            play.buttons[0] = a.a != 0;
            play.buttons[1] = a.b != 0;
            break;
        }
        case MovieVerb::Press:
        case MovieVerb::Release:
            HostQueueKey(a.a, a.verb == MovieVerb::Press);
            break;
        case MovieVerb::Buttons:
            SetButtons(a.a != 0, a.b != 0);
            break;
        case MovieVerb::Mouse:
            HostQueueMotion(a.a, a.b);
            break;
        case MovieVerb::Joystick:
            joystickOverride = a.a;
            break;
        case MovieVerb::Utc:
            play.clock.push_back(a.time);
            break;
        case MovieVerb::Insert: {
            std::string hex;
            if (!ImageSha256(a.path, hex) || hex != a.sha256) {
                play.injecting = false;
                const std::string why = "The disk image " + a.path +
                                        " is not the one the movie recorded (its SHA-256 differs):"
                                        " the replay stops before it is inserted.";
                FinishReplay(nullptr);
                MessageBox(why, "Movie", MessageIcon::Warning);
                return false;
            }
            InsertImage(a.path.c_str());
            break;
        }
        case MovieVerb::Eject:
            EjectImage();
            break;
        case MovieVerb::Reset:
            MachineReset(a.a != 0);
            break;
        case MovieVerb::End:
            play.injecting = false;
            FinishReplay("The movie has ended: the machine is yours.");
            return false;
    }
    play.injecting = false;
    return true;
}

// Every disk image the movie names must be there, and each one's first use
// must find the bytes recorded (later uses follow what the replay wrote).
bool CheckDisks(const Movie& m, std::string& error) {
    std::set<std::string> seen;
    const auto check = [&](const std::string& path, const std::string& sha) {
        std::string hex;
        if (!ImageSha256(path, hex)) {
            error =
                "The movie names the disk image " + path + ", which is missing or cannot be read.";
            return false;
        }
        if (!seen.insert(path).second) return true;
        if (hex != sha) {
            error = "The disk image " + path +
                    " is not the one the movie recorded (its SHA-256 differs).";
            return false;
        }
        return true;
    };
    if (!m.disk.empty() && !check(m.disk, m.diskSha256)) return false;
    for (const MovieAction& a : m.actions)
        if (a.verb == MovieVerb::Insert && !check(a.path, a.sha256)) return false;
    return true;
}

std::string SnapshotBeside(const std::string& moviePath, const std::string& name) {
    return (fs::path(moviePath).parent_path() / name).string();
}

// The machine was put back to an earlier frame (a rewind, a state loaded
// from memory): the input of the frames undone is dropped, so the movie holds
// what was kept, and what is tracked follows the lines that remain.
void RecordGoneBack(int32_t f) {
    std::vector<MovieAction>& actions = rec.movie.actions;
    while (!actions.empty() && actions.back().frame >= f) actions.pop_back();
    rec.joystick = 0;
    rec.diskLoaded = !rec.movie.disk.empty();
    rec.diskPath = rec.movie.disk;
    for (const MovieAction& a : actions) {
        if (a.verb == MovieVerb::Joystick) rec.joystick = a.a;
        if (a.verb == MovieVerb::Insert || a.verb == MovieVerb::Eject) {
            rec.diskLoaded = a.verb == MovieVerb::Insert;
            rec.diskPath = a.path;
        }
    }
    rec.syncPending = true;
}

// Ends the recording at `endFrame` and writes the movie.
bool FinishRecording(int32_t endFrame, std::string& error) {
    MovieAction end = Action(MovieVerb::End);
    end.frame = endFrame;
    rec.movie.actions.push_back(end);
    Unhook();
    if (!WriteWhole(rec.path, FormatMovie(rec.movie))) {
        error = "The movie " + rec.path + " could not be saved.";
        return false;
    }
    return true;
}

}  // namespace

MovieMode MovieState() { return mode; }

bool MovieRecordStart(const std::string& path, std::string& error) {
    if (mode != MovieMode::None) {
        error = "A movie is already under way.";
        return false;
    }
    // The folder must take the movie at the end; a movie already there stays
    // whole until then.
    const std::string probe = path + ".tmp";
    std::FILE* f = std::fopen(probe.c_str(), "wb");
    if (!f || std::fclose(f) != 0) {
        error = "The movie " + path + " cannot be written.";
        return false;
    }
    std::error_code ec;
    fs::remove(probe, ec);
    rec = Recorder{};
    rec.path = path;
    Movie& m = rec.movie;
    m.snapshot = fs::path(path).filename().string() + ".snapshot";
    // The image as the machine sees it, so its hash names what a replay needs.
    if (machine.driveA.loaded && machine.driveA.modified && machine.driveA.writable && FlushImage())
        machine.driveA.modified = false;
    if (machine.driveA.loaded && !Nameable(machine.driveA.path)) {
        error = "A disk image whose name holds a line break cannot be named in a movie.";
        return false;
    }
    if (machine.driveA.loaded) {
        m.disk = machine.driveA.path;
        m.diskSha256 = DiskHash(m.disk);
    }
    m.arrowForJoystick = inputOptions.arrowForJoystick;
    m.fastDisk = settings.fastDisk != 0;
    m.writeProtect = settings.floppyAProtected != 0;
    for (int i = 0; i < 4; ++i) m.sound[i] = *soundSettings[i] != 0;
    if (!SnapshotSave(SnapshotBeside(path, m.snapshot))) {
        error = "The movie's starting state " + SnapshotBeside(path, m.snapshot) +
                " cannot be written.";
        return false;
    }
    origin = machine.scheduler.frameCount;
    rec.diskLoaded = machine.driveA.loaded;
    rec.diskPath = m.disk;
    RecordSync();
    Hook(MovieMode::Recording, RecordTap, RecordClock);
    return true;
}

bool MoviePlayStart(const std::string& path, std::string& error) {
    if (mode != MovieMode::None) {
        error = "A movie is already under way.";
        return false;
    }
    std::string text;
    if (!ReadWhole(path, MostMovieBytes, text)) {
        error = "The movie " + path + " cannot be read.";
        return false;
    }
    Movie m;
    std::string why;
    if (!ParseMovie(text, m, why)) {
        error = "The movie " + path + " is refused: " + why + ".";
        return false;
    }
    const std::string snapshotPath = SnapshotBeside(path, m.snapshot);
    std::string snapshot;
    if (!ReadWhole(snapshotPath, MostSnapshotBytes, snapshot)) {
        error = "The movie's starting state " + snapshotPath + " cannot be read.";
        return false;
    }
    if (!CheckDisks(m, error)) return false;
    // The last step that can fail, and it leaves the machine as it was.
    if (!SnapshotLoadBuffer(reinterpret_cast<const uint8_t*>(snapshot.data()), snapshot.size())) {
        error = "The movie's starting state " + snapshotPath + " cannot be loaded.";
        return false;
    }
    play = Player{};
    play.movie = std::move(m);
    play.savedArrows = inputOptions.arrowForJoystick;
    play.savedFastDisk = settings.fastDisk;
    inputOptions.arrowForJoystick = play.movie.arrowForJoystick;
    ApplyArrowKeySetting();
    play.savedProtect = settings.floppyAProtected;
    settings.fastDisk = play.movie.fastDisk ? 1 : 0;
    settings.floppyAProtected = play.movie.writeProtect ? 1 : 0;
    for (int i = 0; i < 4; ++i) {
        play.savedSound[i] = *soundSettings[i];
        *soundSettings[i] = play.movie.sound[i] ? 1 : 0;
    }
    joystickOverride = 0;
    origin = machine.scheduler.frameCount;
    Hook(MovieMode::Playing, PlayTap, PlayClock);
    return true;
}

bool MovieStop(std::string& error) {
    if (mode == MovieMode::Playing) {
        FinishReplay(nullptr);
        return true;
    }
    if (mode != MovieMode::Recording) return true;
    const int32_t f = Frame();
    if (f >= 0 && f < rec.lastHookFrame) RecordGoneBack(f);
    return FinishRecording(f >= 0 ? f : std::max(rec.lastHookFrame, 0), error);
}

void MovieFrameStart() {
    if (mode == MovieMode::Recording) {
        const int32_t f = Frame();
        if (f < 0) {
            // Back before the recording's start: the movie keeps what it
            // holds up to there.
            std::string error;
            const bool saved = FinishRecording(std::max(rec.lastHookFrame, 0), error);
            std::fprintf(stderr, "%s\n",
                         saved ? "The machine went back before the movie's start: the recording "
                                 "has stopped."
                               : error.c_str());
            return;
        }
        if (f < rec.lastHookFrame) RecordGoneBack(f);
        // Called again before a frame ran: the loop did something else
        // (a held reset key polled the keyboard), so the input is pinned anew.
        if (rec.syncPending || f == rec.lastHookFrame) {
            RecordSync();
        } else {
            RecordPending();
        }
        rec.lastHookFrame = f;
        RecordDisk();
        if (mode != MovieMode::Recording) return;
        const int joystick = JoystickState();
        if (joystick != rec.joystick) {
            rec.joystick = joystick;
            Add(Action(MovieVerb::Joystick, joystick));
        }
        return;
    }
    if (mode != MovieMode::Playing) return;
    const int32_t f = Frame();
    const std::vector<MovieAction>& actions = play.movie.actions;
    while (mode == MovieMode::Playing && play.next < actions.size() &&
           actions[play.next].frame <= f) {
        if (!Apply(actions[play.next])) return;
        ++play.next;
    }
}

void MovieNoteReset(bool cold) {
    if (mode != MovieMode::Recording) return;
    RecordDisk();  // a disk changed in the same visit to the menu went in first
    if (mode != MovieMode::Recording) return;
    Add(Action(MovieVerb::Reset, cold));
}
