// The dialog layer: a page is a list of controls changed by its page
// procedure, which receives Init, Command, Notify and Paint messages. One
// view draws any page from its list and turns clicks into Command messages,
// so page logic runs and is tested without a window.
#pragma once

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
