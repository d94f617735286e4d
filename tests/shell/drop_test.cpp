// A file dropped onto the window travels the SDL event queue to the menu
// view, which inserts a disk image into drive A.
#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../floppy/floppy_test_support.h"
#include "board/machine_setup.h"
#include "floppy/disk_image.h"
#include "host/host_dialogs.h"
#include "host/sdl/sdl_display.h"
#include "shell/app.h"
#include "shell/settings.h"
#include "shell/view/page_view.h"

namespace {

TEST(Drop, DroppedImageGoesIntoDriveA) {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    ASSERT_TRUE(BuildMachine(MachineConfig{}));
    settings = Settings{};
    DiskImagePowerOn();
    HostSelectDialogs(nullptr);
    HeadlessClearMessages();
    AppState = AppMenu;
    floppy_test::TempDir dir;
    const std::string image = dir.File("dropped.st");
    ASSERT_TRUE(floppy_test::WriteFile(image, floppy_test::DumpWithBootSector(80, 2, 9)));
    const std::string text = dir.File("notes.txt");
    ASSERT_TRUE(floppy_test::WriteFile(text, {'x'}));

    sdlEventHook = PageViewEvent;
    auto drop = [](const std::string& path) {
        SDL_Event e{};
        e.type = SDL_DROPFILE;
        e.drop.file = SDL_strdup(path.c_str());
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        SdlDisplayPumpEvents();
    };
    drop(text);
    EXPECT_FALSE(machine.driveA.loaded) << "not an image: nothing changes";
    ASSERT_EQ(HeadlessShownMessages().size(), 1u) << "but the user is told";
    EXPECT_EQ(HeadlessShownMessages()[0].text,
              text + " is neither a disk image nor a TOS image that can be read.");
    HeadlessClearMessages();
    HeadlessQueueAnswer(MessageAnswer::No);
    drop(image);
    ASSERT_TRUE(machine.driveA.loaded);
    EXPECT_EQ(std::string(machine.driveA.path), image);
    EXPECT_EQ(settings.driveA, image);
    ASSERT_EQ(HeadlessShownMessages().size(), 1u);
    EXPECT_EQ(HeadlessShownMessages()[0].text, "Do you want to RESET and run the ST ?");
    EXPECT_EQ(AppState, AppMenu) << "answered No";
    sdlEventHook = nullptr;
    DiskImagePowerOn();
    SDL_Quit();
}

}  // namespace
