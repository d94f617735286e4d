// The pages in the menu, and files dropped onto the window.
#include <cstdio>

#include "board/reset.h"
#include "board/rom_list.h"
#include "debugger/debugger.h"
#include "floppy/disk_image.h"
#include "floppy/image_stream.h"
#include "host/host_dialogs.h"
#include "shell/app.h"
#include "shell/dialog.h"
#include "shell/movie.h"
#include "shell/pages/menu_pages.h"
#include "shell/pages/page_controls.h"
#include "shell/settings.h"

using namespace page_controls;

void RegisterMenuPages() {
    RegisterDebuggerPage();
    pageFactories[MenuBarDisk] = MakeDiskPage;
    pageFactories[MenuBarOptions] = MakeOptionsPage;
    pageFactories[MenuBarSnapshots] = MakeSnapshotPage;
}

namespace {

// The first disk image member of a zip archive as "archive.zip/member", or
// empty.
std::string FirstImageMember(const std::string& archive) {
    std::string found;
    ImageStream* s = ArchiveOpen(archive.c_str());
    if (!s) return found;
    if (StreamIsArchiveMember(s)) {
        do {
            const char* name = ArchiveEntryName(s);
            if (name && IsDiskImageName(name)) {
                found = archive + "/" + name;
                break;
            }
        } while (ArchiveNextEntry(s) == 0);
    }
    StreamClose(s);
    return found;
}

// The page shown now takes the changed state in again.
void RefreshShownPage(int index) {
    if (shownPage == index)
        if (Page* page = ActivePage()) SendPageMessage(*page, PageMessage::Init);
}

bool DropDisk(const std::string& path) {
    DiskImageInfo info;
    if (!IdentifyImage(path.c_str(), info)) return false;
    if (InsertIntoDriveA(path) != DriveAResult::Running) RefreshShownPage(MenuBarDisk);
    return true;
}

bool DropRom(const std::string& path) {
    uint8_t header[64] = {};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const size_t n = std::fread(header, 1, sizeof header, f);
    std::fclose(f);
    if (n < sizeof header || RomKindFromHeader(header, n) < 0) return false;
    int32_t id = RomListAdd(path);
    if (id < 0) {  // listed already: offer that entry
        for (int32_t pos = 0; pos < RomListCount(); ++pos) {
            const std::string listed = RomListPath(RomListIdAt(pos));
            if (listed.size() == path.size() && EndsWithNoCase(listed, path.c_str()))
                id = RomListIdAt(pos);
        }
        if (id < 0) return false;
    }
    RefreshShownPage(MenuBarOptions);
    if (MessageBox(FileNameOf(path) + " is in the ROM list now. Make it active and reset the ST ?",
                   "Note", MessageIcon::Question, MessageButtons::YesNo) != MessageAnswer::Yes)
        return true;
    ActivateRom(id);
    RefreshShownPage(MenuBarOptions);
    return true;
}

}  // namespace

DriveAResult InsertIntoDriveA(const std::string& path) {
    if (!SwapInImage(path.c_str())) {
        // The drive and the settings keep the disk they had.
        MessageBox("The disk image " + path + " cannot be read.", "Disk Error",
                   MessageIcon::Warning);
        return DriveAResult::Failed;
    }
    settings.driveA = path;
    if (settings.autoAskReset &&
        MessageBox("Do you want to RESET and run the ST ?", path, MessageIcon::Question,
                   MessageButtons::YesNo) != MessageAnswer::No) {
        MovieNoteReset(true);
        MachineReset(true);
        hoveredButton = -1;
        ShowPage(-1);  // destroys the page shown
        SetAppState(AppRunning);
        return DriveAResult::Running;
    }
    return DriveAResult::Inserted;
}

void ActivateRom(int32_t id) {
    const int32_t kind = RomListKind(id);
    if (kind < 0) return;
    if (kind == RomKindTos) LoadRom(RomListPath(id));
    RomListSetActive(id);
    // The cartridge area follows the list at once (a cartridge toggles).
    if (kind != RomKindTos) {
        const int32_t cart = RomListActiveId(true);
        if (cart < 0 || LoadCartridge(RomListPath(cart)) <= 0) ClearCartridge();
    }
    MachineReset(true);
}

bool DropFile(const std::string& path) {
    bool taken = false;
    if (EndsWithNoCase(path, ".zip")) {
        const std::string member = FirstImageMember(path);
        taken = !member.empty() && DropDisk(member);
    } else {
        taken = IsDiskImageName(path) ? DropDisk(path) : DropRom(path);
    }
    // Nothing changed: the user is told why.
    if (!taken)
        MessageBox(path + " is neither a disk image nor a TOS image that can be read.",
                   "Can't open...", MessageIcon::Warning);
    return taken;
}
