// Input movies: SHA-256, the movie text read and written back, and every
// refusal leaving the running machine exactly as it was; a replay that meets
// a changed disk image stops before inserting it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board/machine_setup.h"
#include "board/reset.h"
#include "board/scheduler.h"
#include "chips/ikbd.h"
#include "floppy/disk_image.h"
#include "host/headless/headless.h"
#include "host/host.h"
#include "host/input.h"
#include "shell/movie.h"
#include "shell/movie_format.h"
#include "shell/settings.h"
#include "shell/sha256.h"
#include "snapshot/chunks.h"
#include "snapshot/snapshot.h"

namespace {

namespace fs = std::filesystem;

TEST(Sha256, KnownDigests) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& [text, digest] : cases)
        EXPECT_EQ(Sha256Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size()), digest)
            << '"' << text << '"';
    const std::string million(1000000, 'a');
    EXPECT_EQ(Sha256Hex(reinterpret_cast<const uint8_t*>(million.data()), million.size()),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

const std::string Sha(64, 'a');

TEST(MovieFormat, EveryLineReadsBackAsWritten) {
    const std::string text = std::string(MovieVersionLine) +
                             "\nsnapshot run.tmv.snapshot\narrows cursor\nfast-disk 1\n"
                             "write-protect 1\nsound 1 0 1 0\ndisk " +
                             Sha +
                             " /tmp/my disk.st\n"
                             "0 held 1 0 30 42\n0 press 57\n1 release 57\n1 buttons 0 1\n"
                             "2 mouse -300 7\n2 joystick 129\n3 utc 2031-05-17 14:22:08\n"
                             "4 eject\n5 insert " +
                             Sha +
                             " other.msa\n6 reset warm\n"
                             "6 reset cold\n9 end\n";
    Movie m;
    std::string error;
    ASSERT_TRUE(ParseMovie(text, m, error)) << error;
    EXPECT_EQ(m.disk, "/tmp/my disk.st");
    EXPECT_FALSE(m.arrowForJoystick);
    EXPECT_FALSE(m.sound[1]);
    EXPECT_TRUE(m.sound[2]);
    ASSERT_EQ(m.actions.size(), 12u);
    EXPECT_EQ(m.actions[0].keys, (std::vector<uint8_t>{30, 42}));
    EXPECT_EQ(m.actions[6].time, (HostUtcTime{2031, 5, 17, 14, 22, 8}));
    EXPECT_EQ(FormatMovie(m), text);
    // Comments, blank lines and hexadecimal numbers are read too.
    ASSERT_TRUE(ParseMovie(std::string(MovieVersionLine) +
                               "\r\n# made by hand\n\nsnapshot s\n0x10 press 0x1E\n16 end\n",
                           m, error))
        << error;
    EXPECT_EQ(m.actions[0].frame, 16);
    EXPECT_EQ(m.actions[0].a, 0x1E);
}

// The machine as a snapshot's bytes, with drive A's state.
std::vector<uint8_t> MachineBytes() {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(SnapshotSaveBuffer(bytes));
    const std::string drive = machine.driveA.loaded ? machine.driveA.path : "(empty)";
    bytes.insert(bytes.end(), drive.begin(), drive.end());
    return bytes;
}

class MoviePlay : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tavro_movie_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        ASSERT_TRUE(BuildMachine(MachineConfig{}));
        HostSelect(&HeadlessHost);
        HeadlessReset();
        settings = Settings{};
        settings.fastDisk = 1;
        ASSERT_GT(LoadRom(TAVRO_FREE_TOS), 0);
        disk = (dir / "disk.st").string();
        WriteFile(disk, std::string(737280, '\0'));
        ASSERT_TRUE(InsertImage(disk.c_str()));
        ASSERT_TRUE(InputInit());
        InputAcquire();
        MachineReset(true);
        RunFrames(30);
        ASSERT_TRUE(SnapshotSave((dir / "start.snapshot").string()));
        ASSERT_TRUE(Sha256File(disk, diskSha));
    }
    void TearDown() override {
        std::string error;
        MovieStop(error);
        EjectImage();
        InputUnacquire();
        HostSelect(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    static void WriteFile(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }

public:
    static void RunFrames(int n) {
        for (int i = 0; i < n; ++i) {
            MovieFrameStart();
            uint32_t status = 0;
            ASSERT_EQ(FrameLoop(&status), FrameResult::Completed);
        }
    }

protected:
    // A movie file with this header and these frame lines.
    std::string Movie(const std::string& frames, const std::string& header = "") const {
        const std::string path = (dir / "run.tmv").string();
        WriteFile(path, std::string(MovieVersionLine) + "\nsnapshot start.snapshot\n" +
                            (header.empty() ? "disk " + diskSha + " " + disk + "\n" : header) +
                            frames);
        return path;
    }

    fs::path dir;
    std::string disk, diskSha;
};

TEST_F(MoviePlay, RefusedMoviesLeaveTheMachineAlone) {
    const std::string missing = (dir / "gone.st").string();
    const std::string other = (dir / "other.st").string();
    WriteFile(other, std::string(737280, 'x'));
    WriteFile((dir / "bad.snapshot").string(), "RAM!\x10\0\0\0garbage that is no chunk");
    struct Case {
        const char* name;
        std::string text;  // empty: the movie file does not exist
        std::string error;
    };
    const std::string version = std::string(MovieVersionLine) + "\n";
    const std::string start = version + "snapshot start.snapshot\n";
    const std::vector<Case> cases = {
        {"cut short", start + "0 held 0 0\n5 mouse 1 1\n", "line 4: cut short: no end line"},
        {"garbled line", start + "0 held 0 0\n3 mouse 1\n9 end\n", "line 4: mouse takes dx and dy"},
        {"unknown word", start + "2 jump\n9 end\n", "line 3: unknown action"},
        {"frames out of order", start + "5 press 30\n4 release 30\n9 end\n",
         "line 4: frames out of order"},
        {"header among frames", start + "1 press 30\narrows cursor\n9 end\n",
         "line 4: a header line among the frames"},
        {"input after the end", start + "9 end\n10 press 30\n", "line 4: input after the end"},
        {"unknown version", "TavroMovie 2\nsnapshot start.snapshot\n0 end\n",
         "line 1: unknown movie version 2"},
        {"not a movie", "0 press 30\n", "line 1: not a Tavro movie"},
        {"no snapshot named", version + "0 end\n", "no starting snapshot named"},
        {"snapshot outside its folder", version + "snapshot ../x\n0 end\n",
         "line 2: the snapshot must be a file beside the movie"},
        {"missing file", "", "cannot be read"},
        {"missing snapshot", version + "snapshot nothing.snapshot\n0 end\n",
         "starting state " + (dir / "nothing.snapshot").string() + " cannot be read"},
        {"damaged snapshot", version + "snapshot bad.snapshot\n0 end\n", "cannot be loaded"},
        {"missing disk", start + "disk " + diskSha + " " + missing + "\n0 end\n",
         "names the disk image " + missing + ", which is missing"},
        {"missing inserted disk", start + "4 insert " + diskSha + " " + missing + "\n9 end\n",
         "names the disk image " + missing + ", which is missing"},
        {"changed disk", start + "4 insert " + diskSha + " " + other + "\n9 end\n",
         "The disk image " + other + " is not the one the movie recorded"},
    };
    const std::vector<uint8_t> before = MachineBytes();
    const bool arrows = inputOptions.arrowForJoystick;
    for (const Case& c : cases) {
        const std::string path = (dir / "case.tmv").string();
        std::error_code ec;
        fs::remove(path, ec);
        if (!c.text.empty()) WriteFile(path, c.text);
        std::string error;
        EXPECT_FALSE(MoviePlayStart(path, error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(MovieState(), MovieMode::None) << c.name;
        EXPECT_TRUE(MachineBytes() == before) << c.name << ": the machine changed";
        EXPECT_EQ(&Host(), &HeadlessHost) << c.name;
        EXPECT_EQ(inputOptions.arrowForJoystick, arrows) << c.name;
    }
    // A recording into a folder that does not exist does not start.
    std::string error;
    EXPECT_FALSE(MovieRecordStart((dir / "no" / "such.tmv").string(), error));
    EXPECT_NE(error.find("cannot be written"), std::string::npos) << error;
    EXPECT_EQ(MovieState(), MovieMode::None);
    EXPECT_EQ(&Host(), &HeadlessHost);
}

TEST_F(MoviePlay, AChangedImageStopsTheReplayBeforeItsInsert) {
    // Drive A ejected at frame 2 and the same image put back at frame 6: by
    // then its file has changed under the replay.
    std::string error;
    ASSERT_TRUE(MoviePlayStart(
        Movie("0 held 0 0\n2 eject\n6 insert " + Sha + " " + disk + "\n20 end\n"), error))
        << error;
    EXPECT_EQ(MovieState(), MovieMode::Playing);
    RunFrames(6);
    EXPECT_FALSE(machine.driveA.loaded) << "ejected at frame 2";
    EXPECT_EQ(MovieState(), MovieMode::Playing);
    ::testing::internal::CaptureStderr();
    RunFrames(1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(MovieState(), MovieMode::None);
    EXPECT_FALSE(machine.driveA.loaded) << "not inserted";
    EXPECT_NE(said.find("The disk image " + disk + " is not the one the movie recorded"),
              std::string::npos)
        << said;
    EXPECT_EQ(&Host(), &HeadlessHost) << "the host's own input again";
}

TEST_F(MoviePlay, TheUsersInputWaitsForTheEndAndTheMovieSettingsGoBack) {
    settings.floppyAProtected = 0;
    std::string error;
    ASSERT_TRUE(MoviePlayStart(Movie("0 held 0 0 30\n1 release 30\n3 end\n",
                                     "arrows cursor\nwrite-protect 1\nsound 1 1 0 1\n"),
                               error))
        << error;
    EXPECT_FALSE(inputOptions.arrowForJoystick);
    EXPECT_EQ(settings.floppyAProtected, 1);
    EXPECT_EQ(settings.diskSound, 0);
    HeadlessPressKey(0x10);  // the user's key is not the movie's
    EXPECT_TRUE(hostInput.keys.empty());
    RunFrames(1);
    EXPECT_TRUE(KeyDown(30)) << "held from the movie's start";
    RunFrames(2);
    EXPECT_FALSE(KeyDown(30));
    EXPECT_EQ(MovieState(), MovieMode::Playing);
    RunFrames(1);
    EXPECT_EQ(MovieState(), MovieMode::None) << "ended at frame 3";
    EXPECT_TRUE(inputOptions.arrowForJoystick);
    EXPECT_EQ(settings.floppyAProtected, 0);
    EXPECT_EQ(settings.diskSound, 1);
    HeadlessPressKey(0x10);
    EXPECT_EQ(hostInput.keys.size(), 1u) << "the user's keys reach the machine again";
}

// Input of every kind, different by `seed`, for the frames from `from`.
void Feed(int frames, int seed, int key) {
    for (int i = 0; i < frames; ++i) {
        HeadlessMoveMouse((i * seed) % 9 - 4, (i + seed) % 5 - 2);
        if (i % 6 == 1) HeadlessPressKey(key);
        if (i % 6 == 3) HeadlessReleaseKey(key);
        if (i % 10 == 5) HeadlessSetMouseButtons(true, false);
        if (i % 10 == 7) HeadlessSetMouseButtons(false, false);
        MoviePlay::RunFrames(1);
    }
}

TEST_F(MoviePlay, GoingBackKeepsWhatWasKept) {
    const std::string path = (dir / "kept.tmv").string();
    std::string error;
    ASSERT_TRUE(MovieRecordStart(path, error)) << error;
    Feed(20, 3, 0x1E);
    std::vector<uint8_t> back;
    ASSERT_TRUE(SnapshotSaveBuffer(back));
    Feed(20, 7, 0x2C);  // undone below
    ASSERT_TRUE(SnapshotLoadBuffer(back.data(), back.size()));
    Feed(30, 5, 0x1F);
    const std::vector<uint8_t> recorded = MachineBytes();
    ASSERT_TRUE(MovieStop(error)) << error;
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("press 44"), std::string::npos) << "the undone frames' keys";
    EXPECT_NE(text.find("50 end"), std::string::npos) << text;

    HeadlessReset();
    ASSERT_TRUE(MoviePlayStart(path, error)) << error;
    RunFrames(50);
    EXPECT_TRUE(MachineBytes() == recorded) << "the replay ends where the recording did";
}

// A recording started while the host holds other keys and buttons than the
// machine has reported down (Shift and a button let go in the menu, a key
// pressed there): the first poll sends the differences, and the replay,
// from the movie's snapshot and held keys, sends the same.
TEST_F(MoviePlay, KeysHeldOtherwiseThanTheMachineAtTheStartReplayAlike) {
    HeadlessPressKey(DikLeftShift);
    HeadlessSetMouseButtons(true, false);
    RunFrames(2);
    ASSERT_NE(machine.ikbdWork.keysDown[DikLeftShift / 8], 0) << "the machine has Shift down";
    InputUnacquire();  // the menu
    HeadlessReleaseKey(DikLeftShift);
    HeadlessSetMouseButtons(false, false);
    HeadlessPressKey(0x1E);
    InputAcquire();
    const std::string path = (dir / "held.tmv").string();
    std::string error;
    ASSERT_TRUE(MovieRecordStart(path, error)) << error;
    Feed(10, 3, 0x1F);
    HeadlessReleaseKey(0x1E);
    Feed(10, 5, 0x1F);
    for (uint8_t b : machine.ikbdWork.keysDown) EXPECT_EQ(b, 0) << "no key stays down";
    const std::vector<uint8_t> recorded = MachineBytes();
    ASSERT_TRUE(MovieStop(error)) << error;

    HeadlessReset();
    ASSERT_TRUE(MoviePlayStart(path, error)) << error;
    RunFrames(20);
    EXPECT_TRUE(MachineBytes() == recorded) << "the replay ends where the recording did";
}

// A window takes its events when it presents the picture, at a frame's end,
// after the frame's last keyboard poll: they are the next frame's input.
TEST_F(MoviePlay, EventsTakenAtAFramesEndAreTheNextFramesInput) {
    const std::string path = (dir / "present.tmv").string();
    std::string error;
    ASSERT_TRUE(MovieRecordStart(path, error)) << error;
    static int presents = 0;
    presents = 0;
    const auto saved = frameEndHooks.host;
    frameEndHooks.host = [] {
        ++presents;
        HeadlessMoveMouse(presents % 7 - 3, presents % 5 - 2);
        if (presents % 4 == 1) HeadlessPressKey(0x1E);
        if (presents % 4 == 3) HeadlessReleaseKey(0x1E);
        HeadlessSetMouseButtons(presents % 6 < 3, false);
    };
    RunFrames(40);
    frameEndHooks.host = saved;
    const std::vector<uint8_t> recorded = MachineBytes();
    ASSERT_TRUE(MovieStop(error)) << error;

    HeadlessReset();
    ASSERT_TRUE(MoviePlayStart(path, error)) << error;
    RunFrames(40);
    EXPECT_TRUE(MachineBytes() == recorded) << "the replay ends where the recording did";
}

}  // namespace
