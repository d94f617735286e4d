// The menu pages driven through their control lists: the disk page's tree,
// list, information panel and drive A; the options page's settings and ROM
// list; the snapshot page's slots, preview and sound recorder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../floppy/floppy_test_support.h"
#include "board/machine_setup.h"
#include "board/reset.h"
#include "board/rom_list.h"
#include "board/scheduler.h"
#include "bus/io_bus.h"
#include "bus/memory.h"
#include "capture/recording.h"
#include "capture/screenshot.h"
#include "cpu/cpu.h"
#include "floppy/disk_image.h"
#include "floppy/fdc.h"
#include "host/headless/headless.h"
#include "host/host.h"
#include "host/host_dialogs.h"
#include "host/input.h"
#include "shell/app.h"
#include "shell/dialog.h"
#include "shell/frame_driver.h"
#include "shell/movie.h"
#include "shell/pages/menu_pages.h"
#include "shell/settings.h"
#include "snapshot/chunks.h"
#include "snapshot/slots.h"

namespace {

namespace fs = std::filesystem;
using floppy_test::Bytes;

class Pages : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        dir = fs::temp_directory_path() /
              (std::string("tavro_pages_") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "MemoryShot");
        SetProgramFolder(dir.string());
        settings = Settings{};
        ASSERT_TRUE(BuildMachine(MachineConfig{}));
        HostSelect(&HeadlessHost);
        HostSelectDialogs(nullptr);
        HeadlessReset();
        HeadlessClearMessages();
        InputInit();
        RomListClear();
        DiskImagePowerOn();
        AppState = AppMenu;
        AppStateHandled = AppMenu;
        shownPage = -1;
        hoveredButton = -1;
        machine.romLoaded = false;
        snapshotPage = SnapshotPageState{};
        SetDiskTreeRoots({dir.string() + "/"});
        RegisterMenuPages();
        FrameDriverInstall();
    }
    void TearDown() override {
        ShowPage(-1);
        if (soundRecorder) {
            RecorderStop(*soundRecorder);
            delete soundRecorder;
            soundRecorder = nullptr;
        }
        SetDiskTreeRoots({});
        SetProgramFolder(".");
        DiskImagePowerOn();
        RomListClear();
        fs::remove_all(dir);
    }

    std::string Write(const std::string& name, const Bytes& bytes) {
        const fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        EXPECT_TRUE(floppy_test::WriteFile(p.string(), bytes));
        return p.string();
    }

    // Shows a page the way the menu does; the menu owns it.
    Page& Show(int index) {
        currentPage = index;
        ShowPage(index);
        return *ActivePage();
    }

    static std::vector<std::string> Messages() {
        std::vector<std::string> texts;
        for (const ShownMessage& m : HeadlessShownMessages())
            texts.push_back(m.caption + ": " + m.text);
        return texts;
    }
};

std::vector<std::string> Rows(const Page& page, int id) { return FindControl(page, id)->items; }

int RowOf(const Page& page, int id, const std::string& first) {
    const std::vector<std::string> rows = Rows(page, id);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].substr(0, rows[i].find('\t')) == first) return static_cast<int>(i);
    return -1;
}

// The tree item with this text under a parent (-1 for the roots).
int TreeItemOf(const Page& page, int parent, const std::string& text) {
    const Control* tree = FindControl(page, DiskPageIds::Tree);
    for (int i : TreeChildren(*tree, parent))
        if (tree->tree[i].text == text) return i;
    return -1;
}

// ---------------------------------------------------------------------------
// Disk page

class DiskPage : public Pages {
protected:
    std::string folder;
    std::string stImage, msaImage;

    void SetUp() override {
        Pages::SetUp();
        const Bytes dump = floppy_test::DumpWithBootSector(80, 2, 9);
        stImage = Write("disks/a.ST", dump);
        msaImage =
            Write("disks/b.msa", floppy_test::RawMsa(floppy_test::SectorDump(80, 2, 9), 80, 2, 9));
        Write("disks/notes.txt", {'h', 'i'});
        Write("disks/broken.st", Bytes(1000, 0x11));
        Write("disks/games.zip",
              floppy_test::BuildZip(
                  {{"game.st", dump},
                   {"demo.MSA", floppy_test::RawMsa(floppy_test::SectorDump(80, 2, 9), 80, 2, 9)},
                   {"readme.txt", {'x'}}}));
        Write("disks/bad.zip", Bytes(64, 0x42));
        fs::create_directories(dir / "disks" / "sub");
        fs::create_directories(dir / "disks" / ".hidden");
        folder = (dir / "disks").string() + "/";
        settings.directory = folder;
        settings.autoInsertDiskA = 0;
    }

    static void SelectRow(Page& page, const std::string& name) {
        const int row = RowOf(page, DiskPageIds::List, name);
        ASSERT_GE(row, 0) << name;
        ListViewSelect(page, DiskPageIds::List, row);
    }
};

TEST_F(DiskPage, FoldersAndArchivesListTheirImagesSorted) {
    Page& page = Show(1);
    using namespace DiskPageIds;
    // Named like images (broken.st is not one inside; the panel will say so).
    const std::vector<std::string> images = {"a.ST", "b.msa", "broken.st"};
    EXPECT_EQ(Rows(page, List), images) << "the page opens at Directory";
    EXPECT_EQ(FindControl(page, List)->columns.at(0).title, "Filename");

    // The tree: the root, the folder of Directory opened, zip archives as items.
    const Control* tree = FindControl(page, Tree);
    const int root = TreeItemOf(page, -1, dir.string() + "/");
    ASSERT_GE(root, 0);
    const int disks = TreeItemOf(page, root, "disks");
    ASSERT_GE(disks, 0);
    EXPECT_EQ(tree->selected, disks);
    TreeExpand(page, Tree, disks);
    tree = FindControl(page, Tree);
    std::vector<std::string> children;
    for (int i : TreeChildren(*tree, disks)) children.push_back(tree->tree[i].text);
    const std::vector<std::string> wantChildren = {"sub", "bad.zip", "games.zip"};
    std::vector<std::string> sortedWant = wantChildren;
    std::sort(children.begin(), children.end());
    std::sort(sortedWant.begin(), sortedWant.end());
    EXPECT_EQ(children, sortedWant) << "no hidden folder, no plain files";
    const int zip = TreeItemOf(page, disks, "games.zip");
    EXPECT_EQ(tree->tree[zip].icon, TreeIcon::Archive);
    EXPECT_EQ(tree->tree[TreeItemOf(page, disks, "sub")].icon, TreeIcon::Folder);

    // An archive lists its image members.
    TreeSelect(page, Tree, zip);
    EXPECT_EQ(settings.directory, folder + "games.zip/");
    const std::vector<std::string> members = {"demo.MSA", "game.st"};
    EXPECT_EQ(Rows(page, List), members);

    // A zip that cannot be opened and an empty folder list nothing; a folder
    // without subfolders has no children.
    TreeSelect(page, Tree, TreeItemOf(page, disks, "bad.zip"));
    EXPECT_TRUE(Rows(page, List).empty());
    const int sub = TreeItemOf(page, disks, "sub");
    TreeExpand(page, Tree, sub);
    EXPECT_FALSE(FindControl(page, Tree)->tree[sub].hasChildren);
    TreeSelect(page, Tree, sub);
    EXPECT_TRUE(Rows(page, List).empty());
    EXPECT_EQ(settings.directory, folder + "sub/");

    // Reopening the page shows the same folder; a folder that is gone shows nothing.
    ShowPage(2);
    Page& again = Show(1);
    EXPECT_EQ(FindControl(again, Tree)->selected,
              TreeItemOf(again, TreeItemOf(again, root, "disks"), "sub"));
    settings.directory = folder + "gone/";
    ShowPage(2);
    Page& gone = Show(1);
    EXPECT_TRUE(Rows(gone, List).empty());
}

TEST_F(DiskPage, InformationInsertProtectAndEject) {
    using namespace DiskPageIds;
    const Bytes msa = floppy_test::RawMsa(floppy_test::SectorDump(80, 2, 9), 80, 2, 9);
    Write("disks/trunc.msa", Bytes(msa.begin(), msa.begin() + msa.size() / 3));
    Page& page = Show(1);
    EXPECT_FALSE(FindControl(page, DiskPicture)->visible);
    EXPECT_TRUE(FindControl(page, NoDiskPicture)->visible);
    EXPECT_FALSE(FindControl(page, Protect)->enabled);
    EXPECT_EQ(ControlText(page, Version), "Tavro v1.32");

    SelectRow(page, "a.ST");
    EXPECT_EQ(ControlText(page, FileName), "a.ST");
    EXPECT_EQ(ControlText(page, FileSize), "720KB");
    EXPECT_EQ(ControlText(page, FileFormat), "Standard ST Disk Image.");
    EXPECT_EQ(ControlText(page, Tracks), "80");
    EXPECT_EQ(ControlText(page, Sectors), "9");
    EXPECT_EQ(ControlText(page, Sides), "2");
    EXPECT_EQ(ControlText(page, Compression), "100.00%");
    EXPECT_EQ(ControlText(page, WriteFlush), "Supported");
    EXPECT_FALSE(machine.driveA.loaded) << "auto-insert is off";

    SelectRow(page, "b.msa");
    EXPECT_EQ(ControlText(page, FileFormat), "MSA Disk Image.");
    SelectRow(page, "a.ST");

    // Insert, and answer No to the reset question: the menu stays.
    HeadlessQueueAnswer(MessageAnswer::No);
    SendPageMessage(page, PageMessage::Command, Insert);
    ASSERT_TRUE(machine.driveA.loaded);
    EXPECT_EQ(std::string(machine.driveA.path), stImage);
    EXPECT_EQ(settings.driveA, stImage);
    ASSERT_EQ(HeadlessShownMessages().size(), 1u);
    EXPECT_EQ(HeadlessShownMessages()[0].text, "Do you want to RESET and run the ST ?");
    EXPECT_EQ(HeadlessShownMessages()[0].caption, stImage);
    EXPECT_EQ(AppState, AppMenu);
    EXPECT_EQ(ControlText(page, ImageName), "a.ST");
    EXPECT_TRUE(FindControl(page, DiskPicture)->visible);
    EXPECT_FALSE(FindControl(page, NoDiskPicture)->visible);
    EXPECT_TRUE(FindControl(page, Protect)->enabled);

    // Clicking the image in the drive shows what it is (the page may have
    // been made anew since it was inserted) and does not insert it again.
    SelectRow(page, "b.msa");
    EXPECT_EQ(ControlText(page, FileFormat), "MSA Disk Image.");
    settings.autoInsertDiskA = 1;
    HeadlessClearMessages();
    SelectRow(page, "a.ST");
    EXPECT_EQ(ControlText(page, FileFormat), "Standard ST Disk Image.");
    EXPECT_EQ(ControlText(page, Tracks), "80");
    EXPECT_TRUE(HeadlessShownMessages().empty()) << "no second insertion, no reset question";
    settings.autoInsertDiskA = 0;

    // Write protection takes effect on the next write command.
    ClickControl(page, Protect);
    EXPECT_EQ(settings.floppyAProtected, 1);
    FdcRegisterWrite(0x06, 2, 0x84, 0);  // sector register
    FdcRegisterWrite(0x04, 2, 1, 0);
    FdcRegisterWrite(0x06, 2, 0x80, 0);  // write sector
    FdcRegisterWrite(0x04, 2, 0xA0, 0);
    EXPECT_EQ(machine.fdc.finalStatus, 0xC0);
    EXPECT_FALSE(machine.driveA.modified);
    ClickControl(page, Protect);
    EXPECT_EQ(settings.floppyAProtected, 0);

    // A file that is no image: the panel says so, drive A keeps its disk.
    SelectRow(page, "broken.st");
    EXPECT_EQ(ControlText(page, FileFormat), "Unknown image format.");
    EXPECT_EQ(ControlText(page, Tracks), "");
    EXPECT_EQ(std::string(machine.driveA.path), stImage);

    // An image that identifies but cannot be read (an MSA cut short): told
    // in a message box, and the drive, its bytes and the settings stay.
    const Bytes inDrive = machine.driveA.data;
    SelectRow(page, "trunc.msa");
    EXPECT_EQ(ControlText(page, FileFormat), "MSA Disk Image.");
    EXPECT_EQ(ControlText(page, Capacity), "720KB");
    HeadlessClearMessages();
    SendPageMessage(page, PageMessage::Command, Insert);
    ASSERT_EQ(HeadlessShownMessages().size(), 1u) << "no reset question";
    EXPECT_EQ(HeadlessShownMessages()[0].text,
              "The disk image " + folder + "trunc.msa cannot be read.");
    ASSERT_TRUE(machine.driveA.loaded);
    EXPECT_EQ(std::string(machine.driveA.path), stImage);
    EXPECT_TRUE(machine.driveA.data == inDrive);
    EXPECT_EQ(settings.driveA, stImage);
    EXPECT_EQ(ControlText(page, ImageName), "a.ST");

    SendPageMessage(page, PageMessage::Command, Eject);
    EXPECT_FALSE(machine.driveA.loaded);
    EXPECT_EQ(settings.driveA, "");
    EXPECT_EQ(ControlText(page, ImageName), "");
    EXPECT_FALSE(FindControl(page, Protect)->enabled);
    EXPECT_FALSE(FindControl(page, DiskPicture)->visible);
    EXPECT_TRUE(FindControl(page, NoDiskPicture)->visible);
}

TEST_F(DiskPage, AutoInsertFromAnArchiveAsksAndRuns) {
    using namespace DiskPageIds;
    settings.autoInsertDiskA = 1;
    settings.directory = folder + "games.zip/";
    Page& page = Show(1);
    ClickControl(page, AskReset);
    EXPECT_EQ(settings.autoAskReset, 0);
    SelectRow(page, "demo.MSA");
    EXPECT_TRUE(machine.driveA.loaded);
    EXPECT_EQ(std::string(machine.driveA.path), folder + "games.zip/demo.MSA");
    EXPECT_TRUE(HeadlessShownMessages().empty()) << "no question without AutoAskReset";

    ClickControl(page, AskReset);
    machine.cpu.d[0] = 0x1234;
    SelectRow(page, "game.st");  // answered Yes: cold reset and run
    EXPECT_EQ(std::string(machine.driveA.path), folder + "games.zip/game.st");
    EXPECT_EQ(AppState, AppRunning);
    EXPECT_EQ(ActivePage(), nullptr) << "the menu closed";
    EXPECT_EQ(shownPage, -1);
}

TEST_F(DiskPage, TreeRootsAreTheHostsStartingFolders) {
    SetDiskTreeRoots({});
    const std::vector<std::string> roots = DiskTreeRoots();
    ASSERT_FALSE(roots.empty());
    EXPECT_EQ(roots[0], "/");
    if (const char* home = std::getenv("HOME");
        home && fs::is_directory(home) && std::string(home) != "/") {
        std::string h = home;
        if (h.back() != '/') h += '/';
        EXPECT_NE(std::find(roots.begin(), roots.end(), h), roots.end()) << "the home folder";
    }
    for (const std::string& r : roots) EXPECT_EQ(r.back(), '/');
}

// ---------------------------------------------------------------------------
// Options page

Bytes TosImage(uint8_t major, uint8_t minor, uint32_t base, uint8_t month, uint8_t day,
               uint16_t year, uint16_t config) {
    Bytes rom(4096, 0xFF);
    const uint8_t header[30] = {0x60,
                                0x2E,
                                major,
                                minor,
                                0,
                                0,
                                0,
                                0x30,
                                static_cast<uint8_t>(base >> 24),
                                static_cast<uint8_t>(base >> 16),
                                static_cast<uint8_t>(base >> 8),
                                static_cast<uint8_t>(base),
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                month,
                                day,
                                static_cast<uint8_t>(year >> 8),
                                static_cast<uint8_t>(year),
                                static_cast<uint8_t>(config >> 8),
                                static_cast<uint8_t>(config)};
    std::copy(std::begin(header), std::end(header), rom.begin());
    rom[4] = static_cast<uint8_t>(base >> 24);
    rom[5] = static_cast<uint8_t>(base >> 16);
    rom[6] = static_cast<uint8_t>(base >> 8);
    rom[7] = 0x30;
    rom[0x30] = 0x60;  // BRA.S *
    rom[0x31] = 0xFE;
    return rom;
}

Bytes Cartridge(uint32_t magic) {
    Bytes cart(1024, 0);
    for (int i = 0; i < 4; ++i) cart[i] = static_cast<uint8_t>(magic >> (24 - 8 * i));
    return cart;
}

TEST_F(Pages, RomListAddActivateToggleAndDelete) {
    using namespace OptionsPageIds;
    const std::string tos206 =
        Write("roms/tos206.img", TosImage(2, 6, 0xE00000, 0x11, 0x20, 0x1985, 3 << 1 | 1));
    const std::string tos100 =
        Write("roms/tos100.img", TosImage(1, 0, 0xFC0000, 0x11, 0x20, 0x1985, 40 << 1));
    const std::string cart = Write("roms/diag.cart", Cartridge(0xFA52235F));
    const std::string junk = Write("roms/junk.bin", Bytes(100, 0x12));
    Page& page = Show(2);
    ASSERT_EQ(FindControl(page, RomList)->columns.size(), 7u);
    const std::vector<std::string> titles = {"Filename", "Type",    "Base",  "Ver",
                                             "Date",     "Country", "Active"};
    for (size_t i = 0; i < titles.size(); ++i)
        EXPECT_EQ(FindControl(page, RomList)->columns[i].title, titles[i]);

    auto add = [&](const std::string& path) {
        SendPageMessage(page, PageMessage::Command, Add);
        ASSERT_TRUE(page.fileDialog.open);
        EXPECT_TRUE(page.fileDialog.multiSelect);
        EXPECT_EQ(page.fileDialog.filterPattern, "*.*");
        FinishFileDialog(page, {path});
    };
    add(tos206);
    EXPECT_EQ(
        Messages(),
        (std::vector<std::string>{
            "TOS Warning !: Tavro prefer TOS 1.00 version. If you encounter problems, please use a "
            "TOS 1.00 instead.",
            "Note: Don't forget to activate the new ROM by clicking on the Set-Active button"}));
    HeadlessClearMessages();
    add(tos100);
    EXPECT_EQ(Messages().size(), 1u) << "TOS 1.00: only the note";
    HeadlessClearMessages();
    std::string upper = tos100;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    add(upper);
    add(tos100);
    add(junk);
    EXPECT_TRUE(Messages().empty()) << "refused files give no message";
    add(cart);
    HeadlessClearMessages();
    EXPECT_EQ(RomListCount(), 3);

    // The rows, sorted by file name, with the header's cells.
    const std::vector<std::string> rows = {
        "diag.cart\tDiagnostic\t$FA0000\t\t\t\t",
        "tos100.img\tTOS ROM\t$FC0000\t1.0\t20/11/1985\t40 (NTSC)\t",
        "tos206.img\tTOS ROM\t$E00000\t2.6\t20/11/1985\tUnited Kingdom (PAL)\t"};
    EXPECT_EQ(Rows(page, RomList), rows);

    SendPageMessage(page, PageMessage::Command, SetActive);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Note: Please select a line in the ROM-List "
                                                    "before clicking on the SET-Active button."}));

    auto activate = [&](const std::string& name) {
        ListViewSelect(page, RomList, RowOf(page, RomList, name));
        SendPageMessage(page, PageMessage::Command, SetActive);
    };
    auto active = [&](const std::string& name) {
        const int r = RowOf(page, RomList, name);
        if (r < 0) return std::string("(no row)");
        const std::string row = Rows(page, RomList)[r];
        return row.substr(row.rfind('\t') + 1);
    };
    activate("tos206.img");
    EXPECT_TRUE(machine.romLoaded);
    EXPECT_EQ(active("tos206.img"), "Yes");
    activate("tos100.img");
    EXPECT_EQ(active("tos100.img"), "Yes");
    EXPECT_EQ(active("tos206.img"), "") << "one active TOS";
    EXPECT_EQ(machine.romPath, tos100);
    activate("diag.cart");
    EXPECT_EQ(active("diag.cart"), "Yes");
    EXPECT_EQ(MemoryBytes()[CartridgeAreaOffset + 1], 0xFA) << "the cartridge is mapped at once";
    activate("diag.cart");
    EXPECT_EQ(active("diag.cart"), "") << "a cartridge toggles";
    EXPECT_EQ(active("tos100.img"), "Yes");

    ListViewSelect(page, RomList, RowOf(page, RomList, "tos206.img"));
    SendPageMessage(page, PageMessage::Command, Delete);
    EXPECT_EQ(RomListCount(), 2);
    EXPECT_EQ(RowOf(page, RomList, "tos206.img"), -1);
}

// The monitor radios swap the monitor of the running machine: the setting,
// the monitor-detect bit (GPIP bit 7) and the next frame's kind follow.
TEST_F(Pages, OptionsMonitorRadiosSwapTheMonitor) {
    using namespace OptionsPageIds;
    const auto detectBit = [] { return IoReadByte(0xFFFA01, MemoryRegion{}, 0) & 0x80; };
    settings.monitor = 1;  // the page opens on the setting
    Page& page = Show(2);
    EXPECT_TRUE(ControlChecked(page, MonitorMono));
    EXPECT_FALSE(ControlChecked(page, MonitorColour));
    EXPECT_TRUE(ControlChecked(page, Stfm));  // a group of its own

    ClickControl(page, MonitorColour);
    EXPECT_EQ(settings.monitor, 0);
    EXPECT_TRUE(ControlChecked(page, MonitorColour));
    EXPECT_FALSE(ControlChecked(page, MonitorMono));
    EXPECT_EQ(detectBit(), 0x80u);
    EXPECT_EQ(NextFrameKind(), FrameKind::Colour50);

    ClickControl(page, MonitorMono);
    EXPECT_EQ(settings.monitor, 1);
    EXPECT_TRUE(ControlChecked(page, MonitorMono));
    EXPECT_FALSE(ControlChecked(page, MonitorColour));
    EXPECT_TRUE(ControlChecked(page, Stfm));
    EXPECT_EQ(detectBit(), 0u);
    EXPECT_EQ(NextFrameKind(), FrameKind::Mono);

    ClickControl(page, MonitorColour);
    EXPECT_EQ(settings.monitor, 0);
    EXPECT_EQ(detectBit(), 0x80u);
    EXPECT_EQ(NextFrameKind(), FrameKind::Colour50);
    EXPECT_TRUE(HeadlessShownMessages().empty());
}

// A snapshot brings its monitor: a monochrome slot loaded on a colour
// machine makes it monochrome, and the options page says so.
TEST_F(Pages, MonochromeSlotLoadedOnAColourMachineShowsOnTheOptionsPage) {
    using namespace OptionsPageIds;
    machine.monochromeMonitor = true;
    settings.monitor = 1;
    machine.currentFrame = FrameGeometryOf(FrameKind::Mono);
    ASSERT_TRUE(SlotSave(5));
    machine.monochromeMonitor = false;
    settings.monitor = 0;
    machine.currentFrame = FrameGeometryOf(FrameKind::Colour50);
    EXPECT_TRUE(ControlChecked(Show(2), MonitorColour));

    Page& slots = Show(3);
    ClickControl(slots, SnapshotPageIds::FirstSlot + 5);
    SendPageMessage(slots, PageMessage::Command, SnapshotPageIds::LoadRun);
    EXPECT_EQ(AppState, AppRunning);
    EXPECT_EQ(IoReadByte(0xFFFA01, MemoryRegion{}, 0) & 0x80, 0u) << "monitor detect";
    EXPECT_EQ(machine.currentFrame.kind, FrameKind::Mono);
    EXPECT_EQ(NextFrameKind(), FrameKind::Mono);
    SetAppState(AppMenu);
    Page& options = Show(2);
    EXPECT_TRUE(ControlChecked(options, MonitorMono));
    EXPECT_FALSE(ControlChecked(options, MonitorColour));
    machine.monochromeMonitor = false;
    settings.monitor = 0;
    machine.currentFrame = FrameGeometryOf(FrameKind::Colour50);
}

TEST_F(Pages, RamSizeChangesOnlyAtAColdReset) {
    using namespace OptionsPageIds;
    Page& page = Show(2);
    ASSERT_EQ(machine.ramSizeIndex, 2);
    SetRamLong(0x1000, 0x12345678);
    // Answered No: the running machine keeps its memory; a warm reset keeps
    // it too; the cold reset brings the new size.
    HeadlessQueueAnswer(MessageAnswer::No);
    ClickControl(page, Ram512);
    EXPECT_EQ(settings.ramSize, 0);
    ASSERT_EQ(HeadlessShownMessages().size(), 1u);
    EXPECT_EQ(HeadlessShownMessages()[0].caption, "Memory size");
    EXPECT_EQ(machine.ramSizeIndex, 2) << "not under the running system";
    EXPECT_EQ(RamLong(0x1000), 0x12345678u);
    MachineReset(false);
    EXPECT_EQ(machine.ramSizeIndex, 2);
    MachineReset(true);
    EXPECT_EQ(machine.ramSizeIndex, 0);
    EXPECT_EQ(machine.ramTop, 0x7FFFFu);
    // The size in use again: nothing to ask, nothing waits.
    HeadlessClearMessages();
    HeadlessQueueAnswer(MessageAnswer::No);
    ClickControl(page, Ram1M);
    EXPECT_EQ(PendingRamSize(), 1);
    ClickControl(page, Ram512);
    EXPECT_EQ(PendingRamSize(), -1);
    EXPECT_EQ(HeadlessShownMessages().size(), 1u) << "only the change was asked about";
    // Answered Yes: a cold reset at once.
    HeadlessClearMessages();
    HeadlessQueueAnswer(MessageAnswer::Yes);
    SetRamLong(0x1000, 0x12345678);
    ClickControl(page, Ram2M);
    EXPECT_EQ(machine.ramSizeIndex, 2);
    EXPECT_EQ(RamLong(0x1000), 0u) << "cleared by the cold reset";
}

TEST_F(Pages, OptionsActAtOnceOrAskForARestart) {
    using namespace OptionsPageIds;
    HeadlessConnectJoystick(true);
    InputInit();
    Page& page = Show(2);
    EXPECT_TRUE(ControlChecked(page, Stfm));
    EXPECT_FALSE(FindControl(page, DacSound)->enabled);
    EXPECT_FALSE(FindControl(page, Ram4M)->enabled);

    ClickControl(page, Ste);
    EXPECT_EQ(machine.model, MachineType::Ste);
    EXPECT_EQ(settings.machine, 1);
    EXPECT_TRUE(FindControl(page, DacSound)->enabled);
    EXPECT_FALSE(ControlChecked(page, Stfm));
    ASSERT_EQ(HeadlessShownMessages().size(), 1u);
    EXPECT_EQ(HeadlessShownMessages()[0].caption, "Warning !");
    ClickControl(page, Stfm);
    EXPECT_EQ(machine.model, MachineType::Stfm);
    EXPECT_FALSE(FindControl(page, DacSound)->enabled);

    ClickControl(page, Ram512);
    EXPECT_EQ(settings.ramSize, 0);
    ClickControl(page, UltraFast);
    EXPECT_EQ(settings.fastDisk, 1);
    ClickControl(page, LineBlend);
    EXPECT_EQ(settings.softwareMode, 3);
    ClickControl(page, YmSound);
    EXPECT_EQ(settings.ymSound, 0);

    HeadlessClearMessages();
    ClickControl(page, Fullscreen);
    EXPECT_EQ(settings.fullscreen, 1);
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "Tavro Message: You must restart Tavro to validate that change."}));

    // Frame skip: the spin keeps it within 0..9 (its controls need full screen).
    ShowPage(1);
    Page& fullscreen = Show(2);
    ClickControl(fullscreen, VblSync);
    EXPECT_TRUE(FindControl(fullscreen, FrameSkipSpin)->enabled);
    for (int i = 0; i < 12; ++i)
        SendPageMessage(fullscreen, PageMessage::Notify, FrameSkipSpin, MakeNotify(SpinDelta, -1));
    EXPECT_EQ(settings.frameSkip, 9);
    EXPECT_EQ(ControlText(fullscreen, FrameSkip), "9");
    for (int i = 0; i < 12; ++i)
        SendPageMessage(fullscreen, PageMessage::Notify, FrameSkipSpin, MakeNotify(SpinDelta, 1));
    EXPECT_EQ(settings.frameSkip, 0);
    ClickControl(fullscreen, VblSync);
    EXPECT_EQ(ControlText(fullscreen, FrameSkip), "");

    // Rewind: the check box, and seconds of history in steps of five.
    EXPECT_TRUE(ControlChecked(fullscreen, Rewind));
    EXPECT_EQ(ControlText(fullscreen, RewindSeconds), "30");
    ClickControl(fullscreen, Rewind);
    EXPECT_EQ(settings.rewind, 0);
    SendPageMessage(fullscreen, PageMessage::Notify, RewindSecondsSpin, MakeNotify(SpinDelta, -1));
    EXPECT_EQ(settings.rewindSeconds, 35);
    for (int i = 0; i < 10; ++i)
        SendPageMessage(fullscreen, PageMessage::Notify, RewindSecondsSpin,
                        MakeNotify(SpinDelta, 1));
    EXPECT_EQ(settings.rewindSeconds, 5) << "five at least";
    settings.rewindSeconds = 598;  // from the settings file
    SendPageMessage(fullscreen, PageMessage::Notify, RewindSecondsSpin, MakeNotify(SpinDelta, -1));
    EXPECT_EQ(settings.rewindSeconds, 600) << "onto the steps of five, at most 600";
    EXPECT_EQ(ControlText(fullscreen, RewindSeconds), "600");

    // Joystick and arrow keys act on the input layer at once.
    ASSERT_TRUE(FindControl(fullscreen, UseJoystick)->enabled);
    EXPECT_FALSE(ControlChecked(fullscreen, UseJoystick));
    HeadlessSetJoystick(0, -1000, true);
    JoystickPoll();
    EXPECT_EQ(JoystickState(), 0) << "off";
    ClickControl(fullscreen, UseJoystick);
    JoystickPoll();
    EXPECT_EQ(JoystickState(), JoystickUp | JoystickFire);
    EXPECT_EQ(settings.useJoystick, 1);
    EXPECT_EQ(HostKeyTable[DikUp], 0) << "arrow keys drive the joystick by default";
    ClickControl(fullscreen, ArrowJoystick);
    EXPECT_EQ(settings.arrowForJoystick, 0);
    EXPECT_EQ(HostKeyTable[DikUp], 0x48);
}

TEST_F(Pages, JoystickSettingsReachTheInputLayerAtLoad) {
    std::ofstream(dir / "Tavro.ini") << "[Machine]\nbUseJoystick=1\nbArrowForJoystick=0\n";
    inputOptions = InputOptions{};
    LoadSettings();
    EXPECT_TRUE(inputOptions.useJoystick);
    EXPECT_FALSE(inputOptions.arrowForJoystick);
    EXPECT_EQ(HostKeyTable[DikUp], 0x48) << "the arrow keys are the cursor keys";
    std::ofstream(dir / "Tavro.ini") << "[Machine]\nbUseJoystick=0\nbArrowForJoystick=1\n";
    LoadSettings();
    EXPECT_FALSE(inputOptions.useJoystick);
    EXPECT_TRUE(inputOptions.arrowForJoystick);
    EXPECT_EQ(HostKeyTable[DikUp], 0);
}

// ---------------------------------------------------------------------------
// Snapshot page

bool AllZero(const std::vector<uint16_t>& picture) {
    return std::all_of(picture.begin(), picture.end(), [](uint16_t p) { return p == 0; });
}

TEST_F(Pages, SlotsOverwriteLoadAndErase) {
    using namespace SnapshotPageIds;
    for (int i = 0; i < CapturePixels; ++i) previews.live[i] = static_cast<uint16_t>(i * 7);
    CaptureColourCount = 1;
    Page& page = Show(3);
    EXPECT_EQ(ControlText(page, PreviewTitle), "Screen Shot Preview (1 colour) :");
    for (int id : {Overwrite, LoadRun, Erase}) EXPECT_FALSE(FindControl(page, id)->enabled);
    const Control* preview = FindControl(page, Preview);
    ASSERT_EQ(preview->picture.size(), static_cast<size_t>(CapturePixels));
    EXPECT_EQ(preview->picture[10], 70) << "the live picture";

    // An empty slot: black, only Overwrite.
    ClickControl(page, FirstSlot + 3);
    EXPECT_TRUE(FindControl(page, Overwrite)->enabled);
    EXPECT_FALSE(FindControl(page, LoadRun)->enabled);
    EXPECT_FALSE(FindControl(page, Erase)->enabled);
    EXPECT_TRUE(AllZero(FindControl(page, Preview)->picture));
    EXPECT_EQ(settings.currentSlot, 3);

    machine.cpu.d[3] = 0xCAFE;
    SendPageMessage(page, PageMessage::Command, Overwrite);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Tavro v1.32: Slot 4 has been overwritten."}));
    // At once, with no other click: its picture, Load and Erase.
    EXPECT_TRUE(FindControl(page, LoadRun)->enabled);
    EXPECT_TRUE(FindControl(page, Erase)->enabled);
    EXPECT_EQ(FindControl(page, Preview)->picture[10], 70) << "the picture saved";
    ClickControl(page, FirstSlot + 3);
    EXPECT_TRUE(FindControl(page, LoadRun)->enabled);
    EXPECT_TRUE(FindControl(page, Erase)->enabled);
    EXPECT_EQ(FindControl(page, Preview)->picture[10], 70) << "the picture saved";

    // Closing and reopening keeps the slot chosen.
    ShowPage(1);
    Page& again = Show(3);
    EXPECT_TRUE(ControlChecked(again, FirstSlot + 3));
    EXPECT_TRUE(FindControl(again, LoadRun)->enabled);

    machine.cpu.d[3] = 0;
    SendPageMessage(again, PageMessage::Command, LoadRun);
    EXPECT_EQ(machine.cpu.d[3], 0xCAFEu);
    EXPECT_EQ(AppState, AppRunning);
    EXPECT_EQ(ActivePage(), nullptr);

    SetAppState(AppMenu);
    Page& third = Show(3);
    const int version = FindControl(third, Preview)->pictureVersion;
    SendPageMessage(third, PageMessage::Command, Erase);
    EXPECT_FALSE(fs::exists(dir / SlotPath(3)));
    EXPECT_TRUE(AllZero(FindControl(third, Preview)->picture));
    EXPECT_GT(FindControl(third, Preview)->pictureVersion, version);
    EXPECT_FALSE(FindControl(third, LoadRun)->enabled) << "nothing left to load";
    EXPECT_FALSE(FindControl(third, Erase)->enabled);
    // A slot file removed behind the page's back cannot be erased.
    SendPageMessage(third, PageMessage::Command, Overwrite);
    ASSERT_TRUE(FindControl(third, Erase)->enabled);
    fs::remove(dir / SlotPath(3));
    HeadlessClearMessages();
    SendPageMessage(third, PageMessage::Command, Erase);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Tavro v1.32: ERROR: Unable to erase slot 4"}));
}

TEST_F(Pages, MoviesRecordStopAndPlay) {
    using namespace SnapshotPageIds;
    Page& page = Show(3);
    EXPECT_EQ(ControlText(page, MovieRecord), "Record movie");
    EXPECT_TRUE(FindControl(page, MoviePlay)->enabled);
    const std::string movie = (dir / "page.tmv").string();

    SendPageMessage(page, PageMessage::Command, MovieRecord);
    ASSERT_TRUE(page.fileDialog.open);
    EXPECT_FALSE(page.fileDialog.fileMustExist) << "a new file is named";
    FinishFileDialog(page, {movie});
    EXPECT_EQ(MovieState(), MovieMode::Recording);
    EXPECT_EQ(ControlText(page, MovieRecord), "Stop movie");
    EXPECT_FALSE(FindControl(page, MoviePlay)->enabled);
    EXPECT_EQ(ControlText(page, MovieStatus), "Recording the movie " + movie + " ...");
    EXPECT_TRUE(fs::exists(movie + ".snapshot"));

    SendPageMessage(page, PageMessage::Command, MovieRecord);
    EXPECT_EQ(MovieState(), MovieMode::None);
    EXPECT_EQ(ControlText(page, MovieRecord), "Record movie");
    EXPECT_EQ(ControlText(page, MovieStatus), "The movie has been saved.");
    std::ifstream in(movie);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "TavroMovie 1");

    // A file that is no movie: said, and the menu stays.
    const std::string other = Write("other.tmv", Bytes(20, 'x'));
    SendPageMessage(page, PageMessage::Command, MoviePlay);
    ASSERT_TRUE(page.fileDialog.open);
    EXPECT_TRUE(page.fileDialog.fileMustExist);
    HeadlessClearMessages();
    FinishFileDialog(page, {other});
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Tavro v1.32: The movie " + other +
                                                    " is refused: line 1: not a Tavro movie."}));
    EXPECT_EQ(AppState, AppMenu);

    // The movie just made: played at once.
    SendPageMessage(page, PageMessage::Command, MoviePlay);
    FinishFileDialog(page, {movie});
    EXPECT_EQ(MovieState(), MovieMode::Playing);
    EXPECT_EQ(AppState, AppRunning);
    EXPECT_EQ(ActivePage(), nullptr);
    std::string error;
    EXPECT_TRUE(MovieStop(error));
    SetAppState(AppMenu);
}

TEST_F(Pages, DamagedSlotFailsAfterTheReset) {
    using namespace SnapshotPageIds;
    Page& page = Show(3);
    ClickControl(page, FirstSlot + 4);
    SendPageMessage(page, PageMessage::Command, Overwrite);
    ClickControl(page, FirstSlot + 4);
    ASSERT_TRUE(FindControl(page, LoadRun)->enabled);
    Write(SlotPath(4), Bytes(300, 0x5A));  // damaged after the choice
    HeadlessClearMessages();
    RamByte(0x1000) = 0x55;
    SendPageMessage(page, PageMessage::Command, LoadRun);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Tavro v1.32: ERROR: Unable to load slot 5"}));
    EXPECT_EQ(AppState, AppMenu);
    EXPECT_EQ(RamByte(0x1000), 0) << "the machine was reset first";
    ClickControl(page, FirstSlot + 4);
    EXPECT_FALSE(FindControl(page, LoadRun)->enabled) << "no picture in a damaged file";
}

uint32_t Le32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST_F(Pages, RecordingsLeaveValidWavAndYmFiles) {
    using namespace SnapshotPageIds;
    // The home folder's "sound", made when missing.
    recorderFolder = (dir / "sound").string();
    CaptureColourCount = 16;
    Page& page = Show(3);
    EXPECT_EQ(ControlText(page, PreviewTitle), "Screen Shot Preview (16 colours) :");
    EXPECT_TRUE(ControlChecked(page, Wav));
    EXPECT_TRUE(ControlChecked(page, Gif));
    EXPECT_TRUE(ControlChecked(page, WaitYm));

    int16_t samples[881];
    for (int i = 0; i < 881; ++i) samples[i] = static_cast<int16_t>(i * 30 - 13000);
    SendPageMessage(page, PageMessage::Command, Record);
    ASSERT_NE(soundRecorder, nullptr);
    const std::string wav = soundRecorder->path;
    EXPECT_EQ(wav, (dir / "sound" / "song_000.wav").string());
    EXPECT_EQ(ControlText(page, Record), "Stop Recording");
    EXPECT_EQ(ControlText(page, RecordStatus), "Recording music file " + wav + " ...");
    for (int f = 0; f < 5; ++f) RecorderFrame(*soundRecorder, samples, 881);
    // The recorder outlives the page.
    ShowPage(1);
    Page& again = Show(3);
    EXPECT_EQ(ControlText(again, Record), "Stop Recording");
    EXPECT_EQ(ControlText(again, RecordStatus), "SOUND is actually recording !");
    SendPageMessage(again, PageMessage::Command, Record);
    EXPECT_EQ(soundRecorder, nullptr);
    EXPECT_EQ(ControlText(again, Record), "Start Recording");
    EXPECT_EQ(ControlText(again, RecordStatus), "Music file " + wav + " saved.");
    const Bytes w = floppy_test::ReadFile(wav);
    ASSERT_EQ(w.size(), 44u + 5 * 881 * 2);
    EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(w.begin() + 8, w.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(w, 4), w.size() - 8);
    EXPECT_EQ(Le32(w, 40), 5u * 881 * 2);

    // YM, without waiting for the first YM write.
    ClickControl(again, Ym);
    ClickControl(again, WaitYm);
    EXPECT_FALSE(snapshotPage.soundWav);
    EXPECT_FALSE(snapshotPage.waitYm);
    SendPageMessage(again, PageMessage::Command, Record);
    ASSERT_NE(soundRecorder, nullptr);
    const std::string ymPath = soundRecorder->path;
    EXPECT_EQ(fs::path(ymPath).extension(), ".ym");
    for (int f = 0; f < 3; ++f) RecorderFrame(*soundRecorder, samples, 881);
    SendPageMessage(again, PageMessage::Command, Record);
    const Bytes y = floppy_test::ReadFile(ymPath);
    ASSERT_GE(y.size(), 34u + 3 * 16);
    EXPECT_EQ(std::string(y.begin(), y.begin() + 12), "YM6!VeXaLoT!");
    EXPECT_EQ(y[12] << 24 | y[13] << 16 | y[14] << 8 | y[15], 3) << "three frames";
    EXPECT_EQ(std::string(y.end() - 4, y.end()), "End!");

    // A file that cannot be written is never called saved: the folder taken
    // away under a running recording, then a folder that cannot be made.
    ClickControl(again, Wav);
    SendPageMessage(again, PageMessage::Command, Record);
    ASSERT_NE(soundRecorder, nullptr);
    const std::string lost = soundRecorder->path;
    RecorderFrame(*soundRecorder, samples, 881);
    fs::remove_all(dir / "sound");
    SendPageMessage(again, PageMessage::Command, Record);
    EXPECT_EQ(ControlText(again, RecordStatus), "ERROR: Unable to save " + lost + " !");
    EXPECT_FALSE(fs::exists(lost));
    floppy_test::WriteFile((dir / "sound").string(), {'x'});
    SendPageMessage(again, PageMessage::Command, Record);
    EXPECT_EQ(soundRecorder, nullptr) << "nothing records";
    EXPECT_EQ(ControlText(again, Record), "Start Recording");
    EXPECT_EQ(ControlText(again, RecordStatus).rfind("ERROR: Unable to create ", 0), 0u);
    fs::remove(dir / "sound");
}

TEST_F(Pages, ScreenshotNamesItsFileInTheHomeFolder) {
    using namespace SnapshotPageIds;
    // Whatever the current folder, the files go into the home folder's shot/,
    // made when missing.
    const fs::path before = fs::current_path();
    fs::create_directories(dir / "elsewhere");
    fs::current_path(dir / "elsewhere");
    const std::string shot = (dir / "shot").string();
    CaptureColourCount = 2;
    Page& page = Show(3);
    SendPageMessage(page, PageMessage::Command, Screenshot);
    EXPECT_EQ(ControlText(page, PreviewTitle), shot + "/Tavro_000.gif saved.");
    ClickControl(page, Tga);
    EXPECT_FALSE(snapshotPage.pictureGif);
    SendPageMessage(page, PageMessage::Command, Screenshot);
    EXPECT_EQ(ControlText(page, PreviewTitle), shot + "/Tavro_000.tga saved.")
        << "numbered by name";
    SendPageMessage(page, PageMessage::Command, Screenshot);
    EXPECT_EQ(ControlText(page, PreviewTitle), shot + "/Tavro_001.tga saved.");
    EXPECT_TRUE(fs::exists(dir / "shot" / "Tavro_001.tga"));
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere")) << "nothing in the current folder";
    // A shot folder that cannot be made: the failure is named.
    fs::remove_all(dir / "shot");
    floppy_test::WriteFile(shot, {'x'});
    SendPageMessage(page, PageMessage::Command, Screenshot);
    EXPECT_EQ(ControlText(page, PreviewTitle),
              "ERROR: Unable to create " + shot + "/Tavro_000.tga !");
    fs::remove(shot);
    fs::current_path(before);
}

// ---------------------------------------------------------------------------
// Dropped files

TEST_F(Pages, DroppedFilesGoToDriveAOrTheRomList) {
    const Bytes dump = floppy_test::DumpWithBootSector(80, 2, 9);
    const std::string image = Write("drop/disk.st", dump);
    const std::string zip =
        Write("drop/pack.zip",
              floppy_test::BuildZip(
                  {{"readme.txt", {'x'}},
                   {"in.msa", floppy_test::RawMsa(floppy_test::SectorDump(80, 2, 9), 80, 2, 9)}}));
    const std::string tos = Write("drop/tos.img", TosImage(1, 0, 0xFC0000, 1, 1, 0x1986, 0));
    const std::string other = Write("drop/other.txt", {'x'});
    Page& disk = Show(1);
    (void)disk;

    HeadlessQueueAnswer(MessageAnswer::No);
    EXPECT_TRUE(DropFile(image));
    EXPECT_EQ(std::string(machine.driveA.path), image);
    EXPECT_EQ(ControlText(*ActivePage(), DiskPageIds::ImageName), "disk.st") << "the page shows it";

    EXPECT_TRUE(DropFile(zip));  // answered Yes: runs
    EXPECT_EQ(std::string(machine.driveA.path), zip + "/in.msa");
    EXPECT_EQ(AppState, AppRunning);

    HeadlessClearMessages();
    EXPECT_FALSE(DropFile(other));
    EXPECT_EQ(std::string(machine.driveA.path), zip + "/in.msa") << "nothing changes";
    ASSERT_EQ(HeadlessShownMessages().size(), 1u) << "and says why";
    EXPECT_EQ(HeadlessShownMessages()[0].text,
              other + " is neither a disk image nor a TOS image that can be read.");
    HeadlessClearMessages();
    EXPECT_TRUE(DropFile(tos));
    EXPECT_EQ(RomListCount(), 1);
    EXPECT_TRUE(machine.romLoaded) << "offered and accepted";
    EXPECT_TRUE(RomListIsActive(RomListIdAt(0)));
    EXPECT_EQ(HeadlessShownMessages().size(), 1u);
}

}  // namespace
