// The dialog layer: a page is a list of controls changed by its page
// procedure, which receives Init, Command, Notify and Paint messages. One
// view draws any page from its list and turns clicks into Command messages,
// so page logic runs and is tested without a window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class ControlKind {
    Label,
    Button,
    CheckBox,
    Radio,
    Edit,
    Spin,
    Combo,
    ListBox,
    ListView,
    TreeView,
    Bitmap,
    OwnerDraw,
    Group,
    UpDown,  // the arrows of a spin beside an edit field: Notify with SpinDelta
};

// A report list's column: its header and width in pixels.
struct ListColumn {
    std::string title;
    float width = 100;
};

// Icons of tree items.
enum class TreeIcon { Drive, Folder, Archive };

// One item of a tree view; parent -1 for a root.
struct TreeItem {
    std::string text;
    int parent = -1;
    TreeIcon icon = TreeIcon::Folder;
    bool hasChildren = true;    // shows an expansion button
    bool expandedOnce = false;  // its children have been asked for
    bool open = false;
};

struct Control {
    int id = 0;
    ControlKind kind = ControlKind::Label;
    std::string text;
    bool enabled = true;
    bool visible = true;
    bool checked = false;
    std::vector<std::string> items;  // combo and list rows; list views: tab-separated columns
    int selected = -1;
    int value = 0;  // spin value
    int group = 0;  // radios of one nonzero group exclude each other when clicked
    // Report list views: columns and one value per row (items holds the
    // tab-separated cells).
    std::vector<ListColumn> columns;
    std::vector<int> itemData;
    // Tree views: the items; `selected` is the selected item.
    std::vector<TreeItem> tree;
    // Owner-drawn areas: the picture drawn last, RGB555 with the bottom row
    // first; pictureVersion grows with every drawing.
    std::vector<uint16_t> picture;
    int pictureWidth = 0, pictureHeight = 0;
    int pictureVersion = 0;
    // Placement in the page, in pixels of the 800 x 600 picture.
    float x = 0, y = 0, width = 0, height = 0;
};

enum class PageMessage { Init, Command, Notify, Paint, Destroy };

struct Page;
// The page procedure: controlId for Command and Notify, param for Notify.
using PageProcedure = void (*)(Page& page, PageMessage message, int controlId, int param);

// Notifications carry a code and an item (or a delta) in their param.
enum NotifyCode {
    ListItemChanged = 1,  // a list view row was selected
    TreeExpanding = 2,    // a tree item is about to open
    TreeSelChanged = 3,   // a tree item was selected
    SpinDelta = 4,        // an up-down control moved by the item value (+1 or -1)
    FileDialogDone = 5,   // the page's file-open dialog closed; item 1 with files chosen
};
constexpr int MakeNotify(int code, int item) { return code << 24 | (item & 0xFFFFFF); }
constexpr int NotifyCodeOf(int param) { return (param >> 24) & 0x7F; }
constexpr int NotifyItemOf(int param) {  // sign-extended
    const int v = param & 0xFFFFFF;
    return v >= 0x800000 ? v - 0x1000000 : v;
}

// A file-open dialog asked for by a page; the view draws it and, when it
// closes, sends the owner control a FileDialogDone notification with the
// chosen files in `result`.
struct FileDialogRequest {
    bool open = false;
    int ownerControl = 0;
    std::string title;
    std::string filterName = "All Files";
    std::string filterPattern = "*.*";  // "*.*" or extensions like "*.st;*.msa"
    bool multiSelect = false;
    bool fileMustExist = true;
    std::string folder;  // where it starts; empty: the current folder
    std::vector<std::string> result;
};

struct Page {
    int dialogId = 0;
    std::vector<Control> controls;
    PageProcedure procedure = nullptr;
    FileDialogRequest fileDialog;
};

// Creates a page from its controls and sends it Init.
Page CreatePage(int dialogId, std::vector<Control> controls, PageProcedure procedure);
void DestroyPage(Page& page);  // sends Destroy and empties the page

Control* FindControl(Page& page, int id);
const Control* FindControl(const Page& page, int id);

// Sends a message to the page procedure. Command is sent only for a control
// that exists, is visible and is enabled (a disabled button does nothing).
void SendPageMessage(Page& page, PageMessage message, int controlId = 0, int param = 0);

// Control state helpers for page procedures.
void SetControlText(Page& page, int id, const std::string& text);
void SetControlChecked(Page& page, int id, bool checked);
void SetControlEnabled(Page& page, int id, bool enabled);
void SetControlVisible(Page& page, int id, bool visible);
bool ControlChecked(const Page& page, int id);
std::string ControlText(const Page& page, int id);

// The control whose rectangle holds a point, or 0.
int ControlAt(const Page& page, float x, float y);

// What a click on a control does before the page hears of it: a check box
// toggles, a radio of a group becomes the group's only checked one; then the
// Command message (nothing for a hidden or disabled control).
void ClickControl(Page& page, int id);

// Report list views: a row with its cells (tab-separated) and value, kept in
// ascending order of the first column (case-insensitive); returns its index.
int ListViewInsertSorted(Control& list, const std::string& cells, int data);
void ListViewClear(Control& list);
// Selects a row and sends the list's ListItemChanged notification.
void ListViewSelect(Page& page, int id, int row);

// Tree views: adds an item under a parent (-1: a root); returns its index.
int TreeInsert(Control& tree, int parent, const std::string& text, TreeIcon icon, bool hasChildren);
// The children of an item in ascending order of text; the roots (parent -1)
// in the order they were added.
std::vector<int> TreeChildren(const Control& tree, int parent);
// Opens an item: sends TreeExpanding the first time, then marks it open.
void TreeExpand(Page& page, int id, int item);
// Selects an item and sends TreeSelChanged.
void TreeSelect(Page& page, int id, int item);

// Draws a picture (RGB555, bottom row first) into an owner-drawn control.
void DrawPicture(Page& page, int id, const uint16_t* pixels, int width, int height);

// Opens the page's file-open dialog for a control; the result comes as its
// FileDialogDone notification.
void OpenFileDialog(Page& page, int ownerControl, const FileDialogRequest& request);
// Closes the dialog with the chosen files (none: cancelled) and notifies the
// owner.
void FinishFileDialog(Page& page, const std::vector<std::string>& files);
// Key presses for the page shown: Notify with this control id and the
// Windows virtual-key code as param (with NotifyKeyCtrl added while Ctrl is
// held).
constexpr int NotifyKey = -1;
constexpr int NotifyKeyCtrl = 0x10000;
// The mouse on an owner-drawn area: Notify with the area's id and
// MouseNotifyParam of the point in pixels from its corner; a press of the
// left button carries NotifyMousePress, a move with the button held not.
constexpr int NotifyMousePress = 1 << 24;
constexpr int MouseNotifyParam(int x, int y, bool press) {
    return (x & 0xFFF) | ((y & 0xFFF) << 12) | (press ? NotifyMousePress : 0);
}

// A modal dialog with one edit field: it stays open over the page until OK
// or Cancel, then `done` receives whether OK was pressed and the field's
// text. One at a time; opening another replaces it without an answer.
struct ModalDialog {
    int dialogId = 0;
    std::string title;
    int editId = 0;
    std::string text;
    std::function<void(bool ok, const std::string& text)> done;
};

void OpenModalDialog(int dialogId, const std::string& title, int editId,
                     std::function<void(bool ok, const std::string& text)> done);
// The dialog open now, or null.
ModalDialog* ActiveModalDialog();
// Ends the open dialog with OK (true) or Cancel and gives its answer.
void CloseModalDialog(bool ok);
