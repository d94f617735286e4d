#include "shell/dialog.h"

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
