// The snapshot and recording page: ten snapshot slots with their pictures,
// the screenshot button and the sound recorder.
#include <cstring>
#include <filesystem>

#include "board/reset.h"
#include "capture/recording.h"
#include "capture/screenshot.h"
#include "capture/video_recording.h"
#include "host/host_dialogs.h"
#include "shell/app.h"
#include "shell/frame_driver.h"
#include "shell/movie.h"
#include "shell/pages/menu_pages.h"
#include "shell/pages/page_controls.h"
#include "shell/settings.h"
#include "snapshot/chunks.h"
#include "snapshot/slots.h"
#include "sound/ym2149.h"

using namespace page_controls;
using namespace SnapshotPageIds;

SnapshotPageState snapshotPage;

namespace {

enum { GroupSlots = 1, GroupPicture, GroupSound };

void DrawPreview(Page& page, const uint16_t* picture) {
    DrawPicture(page, Preview, picture, CaptureWidth, CaptureHeight);
}

void SlotMessage(const char* format, int slot) {
    MessageBox(Format(format, slot + 1), VersionText, MessageIcon::Warning);
}

void ChooseSlot(Page& page, int n) {
    snapshotPage.currentSlot = n;
    settings.currentSlot = n;
    const bool found = SlotReadPreview(n);
    if (!found) std::memset(previews.slot, 0, sizeof previews.slot);
    SetControlEnabled(page, Overwrite, true);
    SetControlEnabled(page, LoadRun, found);
    SetControlEnabled(page, Erase, found);
    DrawPreview(page, previews.slot);
}

void ToggleRecording(Page& page) {
    snapshotPage.recording = !snapshotPage.recording;
    if (snapshotPage.recording) {
        SetControlText(page, Record, "Stop Recording");
        SetControlText(page, RecordStatus, "SOUND is actually recording !");
        if (soundRecorder) {
            RecorderStop(*soundRecorder);
            delete soundRecorder;
            soundRecorder = nullptr;
        }
        soundRecorder = new SoundRecorder;
        RecorderStart(*soundRecorder, snapshotPage.soundWav ? nullptr : &machine.ym,
                      snapshotPage.waitYm);
        const bool started = soundRecorder->state != RecFailed &&
                             (soundRecorder->format == RecorderFormat::Ym || soundRecorder->wav);
        if (started) {
            SetControlText(page, RecordStatus,
                           Format("Recording music file %s ...", soundRecorder->path.c_str()));
        } else {
            // Nothing can be recorded: say so now, not at the stop.
            SetControlText(page, RecordStatus,
                           Format("ERROR: Unable to create %s !", soundRecorder->path.c_str()));
            soundRecorder->state = RecFailed;
            RecorderStop(*soundRecorder);
            delete soundRecorder;
            soundRecorder = nullptr;
            snapshotPage.recording = false;
            SetControlText(page, Record, "Start Recording");
        }
    } else {
        SetControlText(page, Record, "Start Recording");
        SetControlText(page, RecordStatus, "");
        if (soundRecorder) {
            // Told only once the file is whole (the recorder renames it into place).
            const bool saved = RecorderStop(*soundRecorder);
            SetControlText(page, RecordStatus,
                           Format(saved ? "Music file %s saved." : "ERROR: Unable to save %s !",
                                  soundRecorder->path.c_str()));
            delete soundRecorder;
            soundRecorder = nullptr;
        }
    }
}

// The first free "movies/Tavro_%03d.mp4" of the home folder.
std::string NextVideoPath() {
    const std::filesystem::path folder = ProgramFile("movies");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (unsigned n = 0;; ++n) {
        const std::filesystem::path file = folder / Format("Tavro_%03u.mp4", n);
        if (!std::filesystem::exists(file, ec)) return file.string();
    }
}

void ToggleVideo(Page& page) {
    std::string error;
    if (VideoRecordingActive()) {
        const std::string path = VideoRecordingPath();
        // Told only once the file is whole and in place.
        if (VideoRecordingStop(error)) {
            SetControlText(page, MovieStatus, Format("Video %s saved.", path.c_str()));
        } else {
            MessageBox(error, VersionText, MessageIcon::Warning);
            SetControlText(page, MovieStatus, "");
        }
    } else {
        const std::string path = NextVideoPath();
        if (VideoRecordingStartHere(path, false, error)) {
            SetControlText(page, MovieStatus, Format("Recording the video %s ...", path.c_str()));
        } else {
            MessageBox("The video " + path + " cannot be recorded: " + error + ".", VersionText,
                       MessageIcon::Warning);
        }
    }
    SetControlText(page, VideoRecord, VideoRecordingActive() ? "Stop video" : "Record video");
}

void ShowMovieState(Page& page) {
    const MovieMode m = MovieState();
    SetControlText(page, MovieRecord, m == MovieMode::Recording ? "Stop movie" : "Record movie");
    SetControlEnabled(page, MovieRecord, m != MovieMode::Playing);
    SetControlEnabled(page, MoviePlay, m == MovieMode::None);
    SetControlText(page, MovieStatus,
                   m == MovieMode::Recording ? "A movie is being recorded."
                   : m == MovieMode::Playing ? "A movie is being replayed."
                                             : "");
}

// Movies are the program's own files: the dialog starts in the home
// folder's movies/, so a bare name typed there lands beside the videos.
void MovieDialog(Page& page, int owner, const char* title, bool mustExist) {
    FileDialogRequest request;
    const std::filesystem::path folder = ProgramFile("movies");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    request.folder = folder.string();
    request.title = title;
    request.filterName = "Tavro movies";
    request.filterPattern = "*.tmv";
    request.fileMustExist = mustExist;
    OpenFileDialog(page, owner, request);
}

// A chosen file: recording starts from the machine as it is, a replay loads
// the movie's start and runs it at once.
void MovieChosen(Page& page, int owner) {
    if (page.fileDialog.result.empty()) return;
    const std::string path = page.fileDialog.result.front();
    std::string error;
    const bool started =
        owner == MovieRecord ? MovieRecordStart(path, error) : MoviePlayStart(path, error);
    if (!started) {
        MessageBox(error, VersionText, MessageIcon::Warning);
        return;
    }
    if (owner == MovieRecord) {
        ShowMovieState(page);
        SetControlText(page, MovieStatus, Format("Recording the movie %s ...", path.c_str()));
        return;
    }
    hoveredButton = -1;
    ShowPage(-1);  // destroys this page
    SetAppState(AppRunning);
}

void SnapshotPageProc(Page& page, PageMessage message, int id, int param) {
    if (message == PageMessage::Notify && (id == MovieRecord || id == MoviePlay) &&
        NotifyCodeOf(param) == FileDialogDone) {
        MovieChosen(page, id);
        return;
    }
    if (message == PageMessage::Init) {
        ShowMovieState(page);
        SetControlText(page, VideoRecord, VideoRecordingActive() ? "Stop video" : "Record video");
        if (VideoRecordingActive())
            SetControlText(page, MovieStatus,
                           Format("Recording the video %s ...", VideoRecordingPath().c_str()));
        SetControlText(page, Record, snapshotPage.recording ? "Stop Recording" : "Start Recording");
        SetControlText(page, RecordStatus,
                       snapshotPage.recording ? "SOUND is actually recording !" : "");
        SetControlText(page, PreviewTitle,
                       Format("Screen Shot Preview (%d colour", CaptureColourCount) +
                           (CaptureColourCount == 1 ? ") :" : "s) :"));
        SetControlChecked(page, snapshotPage.pictureGif ? Gif : Tga, true);
        SetControlChecked(page, snapshotPage.soundWav ? Wav : Ym, true);
        SetControlChecked(page, WaitYm, snapshotPage.waitYm);
        const int slot = snapshotPage.currentSlot;
        if (slot < 0) {
            SetControlEnabled(page, Overwrite, false);
            SetControlEnabled(page, LoadRun, false);
            SetControlEnabled(page, Erase, false);
        } else {
            SetControlChecked(page, FirstSlot + slot, true);
        }
        DrawPreview(page, previews.live);
        return;
    }
    if (message != PageMessage::Command) return;
    const int slot = snapshotPage.currentSlot;
    if (id >= FirstSlot && id < FirstSlot + SlotCount) {
        ChooseSlot(page, id - FirstSlot);
    } else if (id == MovieRecord) {
        std::string error;
        if (MovieState() != MovieMode::Recording) {
            MovieDialog(page, MovieRecord, "Record a movie", false);
        } else if (!MovieStop(error)) {
            MessageBox(error, VersionText, MessageIcon::Warning);
        } else {
            ShowMovieState(page);
            SetControlText(page, MovieStatus, "The movie has been saved.");
        }
    } else if (id == MoviePlay) {
        MovieDialog(page, MoviePlay, "Play a movie", true);
    } else if (id == LoadRun && slot >= 0) {
        // A movie being recorded ends where the machine is replaced.
        std::string error;
        if (MovieState() != MovieMode::None && !MovieStop(error))
            MessageBox(error, VersionText, MessageIcon::Warning);
        MachineReset(true);
        if (SlotLoad(slot)) {
            hoveredButton = -1;
            ShowPage(-1);  // destroys this page
            SetAppState(AppRunning);
        } else {
            SlotMessage("ERROR: Unable to load slot %d", slot);
        }
    } else if (id == Overwrite && slot >= 0) {
        const bool saved = SlotSave(slot);
        SlotMessage(saved ? "Slot %d has been overwritten." : "ERROR: Unable to owerwrite slot %d",
                    slot);
        // The slot's new picture and buttons at once.
        if (saved) ChooseSlot(page, slot);
    } else if (id == Erase && slot >= 0) {
        if (SlotErase(slot)) {
            ChooseSlot(page, slot);  // no picture, nothing to load or erase
        } else {
            SlotMessage("ERROR: Unable to erase slot %d", slot);
        }
    } else if (id == Screenshot) {
        std::string path;
        const bool saved = SaveScreenshot(path, snapshotPage.pictureGif);
        SetControlText(page, PreviewTitle,
                       Format(saved ? "%s saved." : "ERROR: Unable to create %s !", path.c_str()));
    } else if (id == Tga || id == Gif) {
        snapshotPage.pictureGif = ControlChecked(page, Gif);
    } else if (id == Wav || id == Ym) {
        snapshotPage.soundWav = ControlChecked(page, Wav);
    } else if (id == WaitYm) {
        snapshotPage.waitYm = !snapshotPage.waitYm;
        SetControlChecked(page, WaitYm, snapshotPage.waitYm);
    } else if (id == Record) {
        ToggleRecording(page);
    } else if (id == VideoRecord) {
        ToggleVideo(page);
    }
}

}  // namespace

Page MakeSnapshotPage() {
    using K = ControlKind;
    std::vector<Control> c = {Label("Memory Snapshot :", 10, 6)};
    for (int n = 0; n < SlotCount; ++n)
        c.push_back(Make(FirstSlot + n, K::Radio, Format("Slot %d", n + 1), 10 + 90.0f * (n % 2),
                         30 + 26.0f * static_cast<float>(n / 2), 85, 22, GroupSlots));
    const std::vector<Control> rest = {
        Make(LoadRun, K::Button, "Load && Run Slot !", 10, 170, 175, 26),
        Make(Overwrite, K::Button, "Overwrite Slot", 10, 202, 175, 26),
        Make(Erase, K::Button, "Erase Slot", 10, 234, 175, 26),
        Make(PreviewTitle, K::Label, "", 380, 6, 400, 18),
        Make(Preview, K::OwnerDraw, "", 380, 28, 400, 300),
        Label("Screen Shot :", 10, 280),
        Make(Screenshot, K::Button, "Save Screenshot", 10, 300, 175, 26),
        Label("Picture Format :", 200, 280),
        Make(Tga, K::Radio, "TGA", 200, 302, 70, 22, GroupPicture),
        Make(Gif, K::Radio, "GIF", 270, 302, 70, 22, GroupPicture),
        Label("Sound Recorder", 10, 350),
        Label("Sound Format", 200, 350),
        Make(Wav, K::Radio, "WAV", 200, 372, 70, 22, GroupSound),
        Make(Ym, K::Radio, "YM", 270, 372, 70, 22, GroupSound),
        Make(Record, K::Button, "Start Recording", 10, 370, 175, 26),
        Make(WaitYm, K::CheckBox, "Wait YM write", 200, 398, 160, 22),
        Label("Recording Status :", 10, 430),
        Make(RecordStatus, K::Label, "", 160, 430, 620, 18),
        Label("Input Movie :", 10, 460),
        Make(MovieRecord, K::Button, "Record movie", 10, 480, 175, 26),
        Make(MoviePlay, K::Button, "Play movie", 200, 480, 140, 26),
        Make(VideoRecord, K::Button, "Record video", 360, 480, 160, 26),
        Make(MovieStatus, K::Label, "", 10, 512, 770, 18),
    };
    c.insert(c.end(), rest.begin(), rest.end());
    return CreatePage(143, std::move(c), SnapshotPageProc);
}
