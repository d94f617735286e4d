// The debugger page's own drawing with Dear ImGui: the register view, the
// disassembly and the memory dump as text at pixel offsets on black, the
// pane titles, the caret, and the mouse on the views.
#include "debugger/debugger_view.h"

#include <imgui.h>

#include "debugger/debugger.h"
#include "shell/dialog.h"
#include "shell/view/page_view.h"

namespace {

// Widens 0xRRGGBB to ImGui's packed colour with alpha fixed at 255, so 0xFF323F becomes red 255,
// green 50, blue 63, fully opaque.
ImU32 Colour(uint32_t rgb) {
    return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255);
}

// Screen position of a control's corner inside the page window.
ImVec2 Corner(const Control& c) {
    const ImVec2 window = ImGui::GetWindowPos();
    return ImVec2(window.x + c.x, window.y + c.y);
}

// Item offsets are relative to origin, which must be a screen position because the draw list does
// not use window coordinates.
void DrawItems(ImDrawList* draw, ImVec2 origin, const std::vector<PaintItem>& items) {
    const float lineHeight = ImGui::GetTextLineHeight();
    for (const PaintItem& item : items) {
        const ImVec2 at(origin.x + static_cast<float>(item.x),
                        origin.y + static_cast<float>(item.y));
        if (item.circle) {
            draw->AddCircleFilled(ImVec2(at.x + 5, at.y + 5), 5, Colour(item.colour));
            continue;
        }
        // Zero means no background, so an item cannot ask for a black one; the view behind it is
        // already filled black by DrawView.
        if (item.background) {
            const ImVec2 size = ImGui::CalcTextSize(item.text.c_str());
            draw->AddRectFilled(at, ImVec2(at.x + size.x, at.y + lineHeight + 2),
                                Colour(item.background));
        }
        draw->AddText(at, Colour(item.colour), item.text.c_str());
    }
}

void DrawTitle(const Control& anchor, bool active) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 at = Corner(anchor);
    const ImVec2 size = ImGui::CalcTextSize(anchor.text.c_str());
    draw->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y + 2),
                        active ? Colour(ActiveTitleColour) : IM_COL32(0, 0, 0, 255));
    draw->AddText(at, Colour(TextColour), anchor.text.c_str());
}

void DrawView(Page& page, const Control& c) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 at = Corner(c);
    draw->AddRectFilled(at, ImVec2(at.x + c.width, at.y + c.height), IM_COL32(0, 0, 0, 255));
    DrawItems(draw, at, DebuggerPaint(c.id));
    if (c.id == MemoryDumpViewId) {
        // The caret blinks every 600 ms.
        if (static_cast<int>(ImGui::GetTime() / 0.6) % 2 == 0) {
            int x = 0, y = 0;
            DebuggerCaret(x, y);
            const ImVec2 p(at.x + static_cast<float>(x), at.y + static_cast<float>(y));
            draw->AddRectFilled(p, ImVec2(p.x + 2, p.y + 14), Colour(TextColour));
        }
    }
    // The mouse: a press, or a move with the left button held.
    ImGui::SetCursorPos(ImVec2(c.x, c.y));
    // The three views share the label "##view", so the control id is pushed to give each button
    // its own ImGui identity.
    ImGui::PushID(c.id);
    ImGui::InvisibleButton("##view", ImVec2(c.width, c.height));
    const bool pressed = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    // A threshold of 0 replaces ImGui's default drag distance, so a held button counts at once and
    // a notification goes out each frame until release.
    const bool dragged = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0);
    ImGui::PopID();
    if (pressed || dragged) {
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        const int x = static_cast<int>(mouse.x - at.x);
        const int y = static_cast<int>(mouse.y - at.y);
        // The button stays active while the mouse is held, even outside the view, so a drag can
        // yield negative or very large coordinates. Those outside 0 to 4095 send nothing.
        if (x >= 0 && y >= 0 && x < 4096 && y < 4096)
            SendPageMessage(page, PageMessage::Notify, c.id, MouseNotifyParam(x, y, pressed));
    }
}

// Returns true when the control was drawn here and false for any other id. The register title is
// passed as inactive because activePane only tells the disassembly (0) from the memory dump (1).
bool PaintDebuggerControl(Page& page, Control& c) {
    switch (c.id) {
        case RegisterTitleId:
            DrawTitle(c, false);
            return true;
        case DisassemblyTitleId:
            DrawTitle(c, debuggerState.activePane == 0);
            return true;
        case MemoryDumpTitleId:
            DrawTitle(c, debuggerState.activePane == 1);
            return true;
        case RegisterViewId:
        case DisassemblyViewId:
        case MemoryDumpViewId:
            DrawView(page, c);
            return true;
        default:
            return false;
    }
}

}  // namespace

void DebuggerViewInstall() { PageViewSetPainter(DebuggerDialogId, PaintDebuggerControl); }
