// The dialog layer: a page is a list of controls changed by its page
// procedure, which receives Init, Command, Notify and Paint messages. One
// view draws any page from its list and turns clicks into Command messages,
// so page logic runs and is tested without a window.
#pragma once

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
    // Placement in the page, in pixels of the 800 x 600 picture.
    float x = 0, y = 0, width = 0, height = 0;
};

enum class PageMessage { Init, Command, Notify, Paint, Destroy };

struct Page;
// The page procedure: controlId for Command and Notify, param for Notify.
using PageProcedure = void (*)(Page& page, PageMessage message, int controlId, int param);

struct Page {
    int dialogId = 0;
    std::vector<Control> controls;
    PageProcedure procedure = nullptr;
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
