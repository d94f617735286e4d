#include "shell/dialog.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <utility>

Page CreatePage(int dialogId, std::vector<Control> controls, PageProcedure procedure) {
    Page page;
    page.dialogId = dialogId;
    page.controls = std::move(controls);
    page.procedure = procedure;
    SendPageMessage(page, PageMessage::Init);
    return page;
}

void DestroyPage(Page& page) {
    if (page.procedure) SendPageMessage(page, PageMessage::Destroy);
    page = Page{};
}

Control* FindControl(Page& page, int id) {
    for (Control& c : page.controls)
        if (c.id == id) return &c;
    return nullptr;
}

const Control* FindControl(const Page& page, int id) {
    for (const Control& c : page.controls)
        if (c.id == id) return &c;
    return nullptr;
}

void SendPageMessage(Page& page, PageMessage message, int controlId, int param) {
    if (!page.procedure) return;
    if (message == PageMessage::Command) {
        const Control* c = FindControl(page, controlId);
        if (!c || !c->enabled || !c->visible) return;
    }
    page.procedure(page, message, controlId, param);
}

void SetControlText(Page& page, int id, const std::string& text) {
    if (Control* c = FindControl(page, id)) c->text = text;
}

void SetControlChecked(Page& page, int id, bool checked) {
    if (Control* c = FindControl(page, id)) c->checked = checked;
}

void SetControlEnabled(Page& page, int id, bool enabled) {
    if (Control* c = FindControl(page, id)) c->enabled = enabled;
}

void SetControlVisible(Page& page, int id, bool visible) {
    if (Control* c = FindControl(page, id)) c->visible = visible;
}

bool ControlChecked(const Page& page, int id) {
    const Control* c = FindControl(page, id);
    return c && c->checked;
}

std::string ControlText(const Page& page, int id) {
    const Control* c = FindControl(page, id);
    return c ? c->text : std::string();
}

int ControlAt(const Page& page, float x, float y) {
    for (const Control& c : page.controls) {
        if (!c.visible) continue;
        if (x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height) return c.id;
    }
    return 0;
}

void ClickControl(Page& page, int id) {
    Control* c = FindControl(page, id);
    if (!c || !c->enabled || !c->visible) return;
    if (c->kind == ControlKind::CheckBox) {
        c->checked = !c->checked;
    } else if (c->kind == ControlKind::Radio) {
        if (c->group != 0)
            for (Control& other : page.controls)
                if (other.kind == ControlKind::Radio && other.group == c->group)
                    other.checked = false;
        c->checked = true;
    }
    SendPageMessage(page, PageMessage::Command, id);
}

namespace {

std::string FirstCell(const std::string& cells) { return cells.substr(0, cells.find('\t')); }

// Case-insensitive order of two texts.
bool LessNoCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

}  // namespace

int ListViewInsertSorted(Control& list, const std::string& cells, int data) {
    list.itemData.resize(list.items.size());
    const std::string key = FirstCell(cells);
    size_t at = 0;
    while (at < list.items.size() && !LessNoCase(key, FirstCell(list.items[at]))) ++at;
    list.items.insert(list.items.begin() + static_cast<std::ptrdiff_t>(at), cells);
    list.itemData.insert(list.itemData.begin() + static_cast<std::ptrdiff_t>(at), data);
    if (list.selected >= static_cast<int>(at)) ++list.selected;
    return static_cast<int>(at);
}

void ListViewClear(Control& list) {
    list.items.clear();
    list.itemData.clear();
    list.selected = -1;
}

void ListViewSelect(Page& page, int id, int row) {
    Control* c = FindControl(page, id);
    if (!c || row < 0 || row >= static_cast<int>(c->items.size())) return;
    c->selected = row;
    SendPageMessage(page, PageMessage::Notify, id, MakeNotify(ListItemChanged, row));
}

int TreeInsert(Control& tree, int parent, const std::string& text, TreeIcon icon,
               bool hasChildren) {
    TreeItem item;
    item.text = text;
    item.parent = parent;
    item.icon = icon;
    item.hasChildren = hasChildren;
    tree.tree.push_back(item);
    return static_cast<int>(tree.tree.size()) - 1;
}

std::vector<int> TreeChildren(const Control& tree, int parent) {
    std::vector<int> children;
    for (int i = 0; i < static_cast<int>(tree.tree.size()); ++i)
        if (tree.tree[i].parent == parent) children.push_back(i);
    if (parent < 0) return children;  // the roots keep the order they were given
    std::stable_sort(children.begin(), children.end(), [&](int a, int b) {
        return LessNoCase(tree.tree[a].text, tree.tree[b].text);
    });
    return children;
}

void TreeExpand(Page& page, int id, int item) {
    Control* c = FindControl(page, id);
    if (!c || item < 0 || item >= static_cast<int>(c->tree.size())) return;
    if (!c->tree[item].expandedOnce)
        SendPageMessage(page, PageMessage::Notify, id, MakeNotify(TreeExpanding, item));
    c = FindControl(page, id);  // the page may have changed its controls
    if (c && item < static_cast<int>(c->tree.size()))
        c->tree[item].open = c->tree[item].hasChildren;
}

void TreeSelect(Page& page, int id, int item) {
    Control* c = FindControl(page, id);
    if (!c || item < 0 || item >= static_cast<int>(c->tree.size())) return;
    c->selected = item;
    SendPageMessage(page, PageMessage::Notify, id, MakeNotify(TreeSelChanged, item));
}

void DrawPicture(Page& page, int id, const uint16_t* pixels, int width, int height) {
    Control* c = FindControl(page, id);
    if (!c || width <= 0 || height <= 0) return;
    c->picture.assign(pixels, pixels + static_cast<size_t>(width) * height);
    c->pictureWidth = width;
    c->pictureHeight = height;
    ++c->pictureVersion;
}

void OpenFileDialog(Page& page, int ownerControl, const FileDialogRequest& request) {
    page.fileDialog = request;
    page.fileDialog.open = true;
    page.fileDialog.ownerControl = ownerControl;
    page.fileDialog.result.clear();
}

void FinishFileDialog(Page& page, const std::vector<std::string>& files) {
    if (!page.fileDialog.open) return;
    page.fileDialog.open = false;
    page.fileDialog.result = files;
    SendPageMessage(page, PageMessage::Notify, page.fileDialog.ownerControl,
                    MakeNotify(FileDialogDone, files.empty() ? 0 : 1));
}

namespace {
ModalDialog modalDialog;
bool modalOpen = false;
}  // namespace

void OpenModalDialog(int dialogId, const std::string& title, int editId,
                     std::function<void(bool ok, const std::string& text)> done) {
    modalDialog = ModalDialog{dialogId, title, editId, std::string(), std::move(done)};
    modalOpen = true;
}

ModalDialog* ActiveModalDialog() { return modalOpen ? &modalDialog : nullptr; }

void CloseModalDialog(bool ok) {
    if (!modalOpen) return;
    // The answer may open the next dialog, so the record is taken first.
    ModalDialog closed = std::move(modalDialog);
    modalDialog = ModalDialog{};
    modalOpen = false;
    if (closed.done) closed.done(ok, closed.text);
}
