// The disk page: a tree of the host's folders and zip archives, the disk
// images of the chosen folder, what an image holds, and drive A.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "board/reset.h"
#include "floppy/disk_image.h"
#include "floppy/image_stream.h"
#include "host/host_dialogs.h"
#include "shell/app.h"
#include "shell/frame_driver.h"
#include "shell/movie.h"
#include "shell/pages/menu_pages.h"
#include "shell/pages/page_controls.h"
#include "shell/settings.h"

using namespace page_controls;
using namespace DiskPageIds;

namespace {

std::string selectedImagePath;
std::vector<std::string> chosenRoots;

// What the tree item stands for: a folder or an archive, as a path with a
// trailing '/'.
std::string ItemPath(const Control& tree, int item) {
    std::vector<int> chain;
    for (int i = item; i >= 0 && i < static_cast<int>(tree.tree.size()); i = tree.tree[i].parent)
        chain.push_back(i);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        path += tree.tree[*it].text;
        if (path.empty() || path.back() != '/') path += '/';
    }
    return path;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entries of a folder: subfolders (not starting with '.') and files; an
// unreadable folder has none.
void ListFolder(const std::string& folder, std::vector<std::string>* folders,
                std::vector<std::string>* files) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (IsFolder(folder + name)) {
            if (folders && name[0] != '.') folders->push_back(name);
        } else if (files) {
            files->push_back(name);
        }
    }
    closedir(dir);
}

void ExpandItem(Page& page, int item) {
    Control* tree = FindControl(page, Tree);
    tree->tree[item].expandedOnce = true;
    const std::string path = ItemPath(*tree, item);
    bool added = false;
    if (!EndsWithNoCase(path, ".zip/")) {
        std::vector<std::string> folders, files;
        ListFolder(path, &folders, &files);
        for (const std::string& name : folders) {
            TreeInsert(*tree, item, name, TreeIcon::Folder, true);
            added = true;
        }
        for (const std::string& name : files) {
            if (!EndsWithNoCase(name, ".zip")) continue;
            TreeInsert(*tree, item, name, TreeIcon::Archive, true);
            added = true;
        }
    }
    if (!added) tree->tree[item].hasChildren = false;
}

void SelectItem(Page& page, int item) {
    Control* tree = FindControl(page, Tree);
    const std::string path = ItemPath(*tree, item);
    settings.directory = path;
    Control* list = FindControl(page, List);
    ListViewClear(*list);
    if (EndsWithNoCase(path, ".zip/")) {
        const std::string archive = path.substr(0, path.size() - 1);
        if (ImageStream* s = ArchiveOpen(archive.c_str())) {
            if (StreamIsArchiveMember(s)) {
                do {
                    const char* name = ArchiveEntryName(s);
                    if (name && IsDiskImageName(name)) ListViewInsertSorted(*list, name, 0);
                } while (ArchiveNextEntry(s) == 0);
            }
            StreamClose(s);
        }
    } else {
        std::vector<std::string> files;
        ListFolder(path, nullptr, &files);
        for (const std::string& name : files)
            if (IsDiskImageName(name)) ListViewInsertSorted(*list, name, 0);
    }
}

void ShowDriveState(Page& page) {
    const bool inserted = machine.driveA.loaded;
    SetControlEnabled(page, Protect, inserted);
    SetControlChecked(page, Protect, inserted && settings.floppyAProtected);
    SetControlVisible(page, DiskPicture, inserted);
    SetControlVisible(page, NoDiskPicture, !inserted);
    SetControlText(page, ImageName, inserted ? FileNameOf(settings.driveA) : "");
}

void InsertSelectedImage(Page& page) {
    if (selectedImagePath.empty()) return;
    SetControlEnabled(page, Protect, true);
    SetControlChecked(page, Protect, settings.floppyAProtected);
    SetControlVisible(page, DiskPicture, true);
    SetControlVisible(page, NoDiskPicture, false);
    SetControlText(page, ImageName, FileNameOf(selectedImagePath));
    // After this the page may be gone (the machine runs); a disk that could
    // not be read leaves the drive as it was.
    if (InsertIntoDriveA(selectedImagePath) == DriveAResult::Failed) ShowDriveState(page);
}

void ListItemChangedTo(Page& page, int row) {
    const Control* list = FindControl(page, List);
    if (row < 0 || row >= static_cast<int>(list->items.size())) return;
    const std::string text = list->items[row].substr(0, 256);
    SetControlText(page, FileName, text);
    selectedImagePath = settings.directory + text;
    // The image in the drive shows what it is too; it is only not inserted
    // again.
    const bool inDrive = machine.driveA.loaded && selectedImagePath == machine.driveA.path;
    DiskImageInfo info;
    if (IdentifyImage(selectedImagePath.c_str(), info)) {
        SetControlText(page, FileSize, Format("%dKB", info.fileSize / 1024));
        SetControlText(page, Sides, Format("%u", static_cast<unsigned>(info.sides)));
        SetControlText(page, Tracks, Format("%u", static_cast<unsigned>(info.tracks)));
        SetControlText(page, Sectors, Format("%u", static_cast<unsigned>(info.sectorsPerTrack)));
        SetControlText(
            page, Capacity,
            Format("%dKB", info.sides * info.tracks * info.sectorsPerTrack * 512 / 1024));
        SetControlText(page, Compression, Format("%.02f%%", static_cast<double>(info.fillPercent)));
        SetControlText(page, WriteFlush, info.writable ? "Supported" : "Not supported");
        const char* format = "";
        switch (info.format) {
            case St:
                format = "Standard ST Disk Image.";
                break;
            case Msa:
                format = "MSA Disk Image.";
                break;
            case Dim:
                format = "FCopy Disk Image.";
                break;
            case Fdi:
                format = "FDI Image";
                break;
        }
        SetControlText(page, FileFormat, format);
        if (settings.autoInsertDiskA == 1 && !inDrive) InsertSelectedImage(page);
    } else {
        for (int id : {FileSize, Sides, Sectors, Tracks, Capacity, Compression})
            SetControlText(page, id, "");
        SetControlText(page, FileFormat, "Unknown image format.");
    }
}

// Opens the tree at "Directory": the root it starts with, then one folder
// per component.
void OpenAtDirectory(Page& page) {
    Control* tree = FindControl(page, Tree);
    const std::string dir = settings.directory;
    int best = -1;
    size_t bestLength = 0;
    for (int root : TreeChildren(*tree, -1)) {
        const std::string rootPath = ItemPath(*tree, root);
        if (dir.compare(0, rootPath.size(), rootPath) == 0 && rootPath.size() > bestLength) {
            best = root;
            bestLength = rootPath.size();
        }
    }
    if (best < 0) return;
    std::vector<std::string> parts;
    std::stringstream rest(dir.substr(bestLength));
    for (std::string part; std::getline(rest, part, '/');)
        if (!part.empty()) parts.push_back(part);
    int item = best;
    for (const std::string& part : parts) {
        TreeExpand(page, Tree, item);
        tree = FindControl(page, Tree);
        int found = -1;
        for (int child : TreeChildren(*tree, item))
            if (tree->tree[child].text == part) {
                found = child;
                break;
            }
        if (found < 0) return;  // the folder is gone: nothing is selected
        item = found;
    }
    TreeSelect(page, Tree, item);
}

void DiskPageProc(Page& page, PageMessage message, int id, int param) {
    switch (message) {
        case PageMessage::Init: {
            selectedImagePath.clear();
            SetControlText(page, Version, VersionText);
            SetControlChecked(page, AutoInsert, settings.autoInsertDiskA);
            SetControlChecked(page, AskReset, settings.autoAskReset);
            Control* tree = FindControl(page, Tree);
            tree->tree.clear();
            for (const std::string& root : DiskTreeRoots())
                TreeInsert(*tree, -1, root, TreeIcon::Drive, true);
            OpenAtDirectory(page);
            ShowDriveState(page);
            break;
        }
        case PageMessage::Notify: {
            const int code = NotifyCodeOf(param);
            const int item = NotifyItemOf(param);
            const Control* tree = FindControl(page, Tree);
            if (id == Tree && item >= 0 && item < static_cast<int>(tree->tree.size())) {
                if (code == TreeExpanding && !tree->tree[item].expandedOnce) ExpandItem(page, item);
                else if (code == TreeSelChanged) SelectItem(page, item);
            } else if (id == List && code == ListItemChanged) {
                ListItemChangedTo(page, item);
            }
            break;
        }
        case PageMessage::Command:
            switch (id) {
                case Eject:
                    settings.driveA.clear();
                    EjectImage();
                    SetControlEnabled(page, Protect, false);
                    SetControlChecked(page, Protect, false);
                    SetControlVisible(page, DiskPicture, false);
                    SetControlVisible(page, NoDiskPicture, true);
                    SetControlText(page, ImageName, "");
                    break;
                case Insert:
                    InsertSelectedImage(page);
                    break;
                case Protect:
                    settings.floppyAProtected = ControlChecked(page, Protect);
                    ApplyMachineSettings();
                    break;
                case AutoInsert:
                    settings.autoInsertDiskA = ControlChecked(page, AutoInsert);
                    break;
                case AskReset:
                    settings.autoAskReset = ControlChecked(page, AskReset);
                    break;
                case WarmReset:
                    MovieNoteReset(false);
                    MachineReset(false);
                    break;
                case ColdReset:
                    MovieNoteReset(true);
                    MachineReset(true);
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
}

// Volumes mounted under /media and /mnt, from the system's table of mounts.
std::vector<std::string> MountedVolumes() {
    std::vector<std::string> volumes;
    std::ifstream mounts("/proc/mounts");
    std::string device, point, rest;
    while (mounts >> device >> point && std::getline(mounts, rest)) {
        // Volumes: a device or a network share, not a memory file system.
        const bool volume = device[0] == '/' || device.find(":/") != std::string::npos;
        if (volume && (point.rfind("/media/", 0) == 0 || point.rfind("/mnt/", 0) == 0)) {
            // Spaces in mount points are written as \040.
            std::string clean;
            for (size_t i = 0; i < point.size(); ++i) {
                if (point.compare(i, 4, "\\040") == 0) {
                    clean += ' ';
                    i += 3;
                } else {
                    clean += point[i];
                }
            }
            if (IsFolder(clean)) volumes.push_back(clean + "/");
        }
    }
    return volumes;
}

}  // namespace

std::vector<std::string> DiskTreeRoots() {
    if (!chosenRoots.empty()) return chosenRoots;
    std::vector<std::string> roots = {"/"};
    if (const char* home = std::getenv("HOME"); home && *home && IsFolder(home)) {
        std::string h = home;
        if (h.back() != '/') h += '/';
        if (h != "/") roots.push_back(h);
    }
    for (const std::string& v : MountedVolumes())
        if (std::find(roots.begin(), roots.end(), v) == roots.end()) roots.push_back(v);
    return roots;
}

void SetDiskTreeRoots(const std::vector<std::string>& roots) { chosenRoots = roots; }

Page MakeDiskPage() {
    std::vector<Control> c = {
        Label("ATARI Floppy image", 10, 6),
        Label("Select the directory containing disk images ( *.st *.msa etc.)", 10, 26),
        Make(Tree, ControlKind::TreeView, "", 10, 48, 300, 380),
        Make(List, ControlKind::ListView, "", 320, 48, 200, 380),
        Label("Disk Information :", 540, 48),
        Make(DiskPicture, ControlKind::Bitmap, "", 560, 70, 110, 110),
        Make(NoDiskPicture, ControlKind::Bitmap, "NO DISK", 560, 70, 110, 110),
        Make(Protect, ControlKind::CheckBox, "##protect", 562, 72, 24, 24),
        Label("Image :", 540, 190),
        Make(ImageName, ControlKind::Label, "", 630, 190, 160, 18),
        Make(Insert, ControlKind::Button, "Insert", 320, 436, 95, 26),
        Make(Eject, ControlKind::Button, "Eject", 425, 436, 95, 26),
        Make(WarmReset, ControlKind::Button, "Warm Reset ( F11 )", 540, 436, 250, 26),
        Make(ColdReset, ControlKind::Button, "Cold Reset ( Shift F11 )", 540, 468, 250, 26),
        Make(AutoInsert, ControlKind::CheckBox, "Auto-insert image in drive A:", 10, 436, 300, 22),
        Make(AskReset, ControlKind::CheckBox, "Ask RESET when inserting disk", 10, 462, 300, 22),
        Label("Return to menu when running: F12", 10, 500),
        Make(Version, ControlKind::Label, "", 700, 530, 90, 18),
    };
    const char* labels[] = {
        "Filename :", "File Size :", "File Format :", "Tracks :",     "Sectors :",
        "Sides :",    "Capacity :",  "Compression :", "Write Flush :"};
    const int ids[] = {FileName, FileSize, FileFormat,  Tracks,    Sectors,
                       Sides,    Capacity, Compression, WriteFlush};
    for (int i = 0; i < 9; ++i) {
        const float y = 216 + 22.0f * static_cast<float>(i);
        c.push_back(Label(labels[i], 540, y));
        c.push_back(Make(ids[i], ControlKind::Label, "", 640, y, 150, 18));
    }
    for (Control& k : c)
        if (k.id == List) k.columns = {{"Filename", 150}};
    return CreatePage(105, std::move(c), DiskPageProc);
}
