// The one view that draws the menu bar and the current page over the
// emulator's picture with Dear ImGui, and turns the user's clicks into the
// pages' messages.
#include "shell/view/page_view.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include "shell/app.h"
#include "shell/dialog.h"

#include <cstdio>
#include <vector>

namespace {

bool ready = false;

struct PainterEntry {
    int dialogId;
    PagePainter painter;
};
std::vector<PainterEntry> painters;

PagePainter PainterOf(int dialogId) {
    for (const PainterEntry& e : painters)
        if (e.dialogId == dialogId) return e.painter;
    return nullptr;
}

// SDL scancodes (the back end's key indices) and the virtual-key codes the
// pages know.
int VirtualKeyOf(int scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return 'A' + scancode - SDL_SCANCODE_A;
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return '1' + scancode - SDL_SCANCODE_1;
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        return 0x61 + scancode - SDL_SCANCODE_KP_1;
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return 0x70 + scancode - SDL_SCANCODE_F1;
    switch (scancode) {
        case SDL_SCANCODE_0:
            return '0';
        case SDL_SCANCODE_KP_0:
            return 0x60;
        case SDL_SCANCODE_BACKSPACE:
            return 0x08;
        case SDL_SCANCODE_TAB:
            return 0x09;
        case SDL_SCANCODE_RETURN:
            return 0x0D;
        case SDL_SCANCODE_ESCAPE:
            return 0x1B;
        case SDL_SCANCODE_PAGEUP:
            return 0x21;
        case SDL_SCANCODE_PAGEDOWN:
            return 0x22;
        case SDL_SCANCODE_END:
            return 0x23;
        case SDL_SCANCODE_HOME:
            return 0x24;
        case SDL_SCANCODE_LEFT:
            return 0x25;
        case SDL_SCANCODE_UP:
            return 0x26;
        case SDL_SCANCODE_RIGHT:
            return 0x27;
        case SDL_SCANCODE_DOWN:
            return 0x28;
        case SDL_SCANCODE_DELETE:
            return 0x2E;
        default:
            return 0;
    }
}

// Key presses since the last frame, with Ctrl; taken from the events so a
// press and release between two frames is not lost.
struct KeyPress {
    int scancode;
    bool ctrl;
};
std::vector<KeyPress> keyPresses;

// The key presses as page key messages.
void ForwardKeys(Page& page) {
    if (ImGui::GetIO().WantTextInput) return;
    for (const KeyPress& k : keyPresses) {
        const int key = VirtualKeyOf(k.scancode);
        if (!key) continue;
        SendPageMessage(page, PageMessage::Notify, NotifyKey, key | (k.ctrl ? NotifyKeyCtrl : 0));
        if (ActivePage() != &page || !page.procedure) return;  // the page was left
    }
}

// The one-field modal dialog over the page, if one is open.
void DrawModalDialog() {
    ModalDialog* dialog = ActiveModalDialog();
    if (!dialog) return;
    const std::string title = dialog->title;
    if (!ImGui::IsPopupOpen(title.c_str())) ImGui::OpenPopup(title.c_str());
    int answer = -1;
    if (ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s", dialog->text.c_str());
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        ImGui::SetNextItemWidth(200);
        if (ImGui::InputText("##field", buffer, sizeof buffer,
                             ImGuiInputTextFlags_EnterReturnsTrue))
            answer = 1;
        dialog->text = buffer;
        if (ImGui::Button("OK", ImVec2(90, 0))) answer = 1;
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(90, 0)) ||
            ImGui::IsKeyPressed(SDL_SCANCODE_ESCAPE, false))
            answer = 0;
        if (answer >= 0) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    // Answered after the popup, since the answer may close the page.
    if (answer >= 0) CloseModalDialog(answer == 1);
}

// The menu bar's button texts; the pictures of the buttons are ours to
// choose, a text on a coloured plate.
const char* const ButtonTexts[MenuBarButtons] = {"Debugger",  "Disk", "Options",
                                                 "Snapshots", "Run",  "Quit"};

void DrawMenuBar() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(ImVec2(viewport->Size.x, 40));
    ImGui::SetNextWindowBgAlpha(0.85f);
    ImGui::Begin("##menubar", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing);
    int hovered = -1;
    bool released = false;
    for (int i = 0; i < MenuBarButtons; ++i) {
        if (!MenuBarButtonVisible(i)) continue;
        ImGui::SameLine();
        // The plain and the highlighted bitmap of the pair: two plate colours.
        const bool lit = MenuBarButtonHighlighted(i);
        ImGui::PushStyleColor(ImGuiCol_Button, lit ? ImVec4(0.30f, 0.45f, 0.85f, 1.0f)
                                                   : ImVec4(0.15f, 0.15f, 0.25f, 1.0f));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.30f, 0.45f, 0.85f, 1.0f));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.40f, 0.55f, 0.95f, 1.0f));
        if (ImGui::Button(ButtonTexts[i], ImVec2(110, 24))) released = true;
        if (ImGui::IsItemHovered()) hovered = i;
        ImGui::PopStyleColor(3);
    }
    ImGui::End();
    MenuBarMouseMove(hovered);
    if (released) MenuBarClick();
}

// Draws any page from its control list; a click becomes the page's Command
// message for that control.
void DrawPage(Page& page) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x, viewport->Pos.y + 40));
    ImGui::SetNextWindowSize(ImVec2(viewport->Size.x, viewport->Size.y - 40));
    ImGui::SetNextWindowBgAlpha(0.9f);
    ImGui::Begin(
        "##page", nullptr,
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    SendPageMessage(page, PageMessage::Paint);
    std::vector<int> commands;
    const PagePainter painter = PainterOf(page.dialogId);
    for (Control& c : page.controls) {
        if (painter && painter(page, c)) continue;
        if (!c.visible) continue;
        ImGui::SetCursorPos(ImVec2(c.x, c.y));
        ImGui::PushID(c.id);
        ImGui::BeginDisabled(!c.enabled);
        const ImVec2 size(c.width, c.height);
        switch (c.kind) {
            case ControlKind::Label:
            case ControlKind::Group:
                ImGui::TextUnformatted(c.text.c_str());
                break;
            case ControlKind::Button:
                if (ImGui::Button(c.text.c_str(), size)) commands.push_back(c.id);
                break;
            case ControlKind::CheckBox:
                if (ImGui::Checkbox(c.text.c_str(), &c.checked)) commands.push_back(c.id);
                break;
            case ControlKind::Radio:
                if (ImGui::RadioButton(c.text.c_str(), c.checked)) commands.push_back(c.id);
                break;
            case ControlKind::Edit: {
                char buffer[512];
                std::snprintf(buffer, sizeof buffer, "%s", c.text.c_str());
                ImGui::SetNextItemWidth(c.width);
                if (ImGui::InputText("##edit", buffer, sizeof buffer)) {
                    c.text = buffer;
                    commands.push_back(c.id);
                }
                break;
            }
            case ControlKind::Spin:
                ImGui::SetNextItemWidth(c.width);
                if (ImGui::InputInt("##spin", &c.value)) commands.push_back(c.id);
                break;
            case ControlKind::Combo:
            case ControlKind::ListBox:
            case ControlKind::ListView:
            case ControlKind::TreeView: {
                ImGui::SetNextItemWidth(c.width);
                const char* shown = c.selected >= 0 && c.selected < static_cast<int>(c.items.size())
                                        ? c.items[c.selected].c_str()
                                        : "";
                if (c.kind == ControlKind::Combo ? ImGui::BeginCombo("##combo", shown)
                                                 : ImGui::BeginListBox("##list", size)) {
                    for (int i = 0; i < static_cast<int>(c.items.size()); ++i) {
                        if (ImGui::Selectable(c.items[i].c_str(), i == c.selected)) {
                            c.selected = i;
                            commands.push_back(c.id);
                        }
                    }
                    if (c.kind == ControlKind::Combo) ImGui::EndCombo();
                    else ImGui::EndListBox();
                }
                break;
            }
            case ControlKind::Bitmap:
            case ControlKind::OwnerDraw:
                // Drawn by the page itself at Paint; a click is its command.
                if (ImGui::InvisibleButton("##area", size)) commands.push_back(c.id);
                break;
        }
        ImGui::EndDisabled();
        ImGui::PopID();
    }
    const bool takeKeys = painter && !ActiveModalDialog() &&
                          ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    ImGui::End();
    for (int id : commands) SendPageMessage(page, PageMessage::Command, id);
    if (takeKeys && ActivePage() == &page) ForwardKeys(page);
}

}  // namespace

bool PageViewInit(SDL_Window* window, void* glContext) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // the program keeps no layout file
    ImGui::StyleColorsDark();
    if (!ImGui_ImplSDL2_InitForOpenGL(window, glContext)) return false;
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) return false;
    ready = true;
    return true;
}

void PageViewShutdown() {
    if (!ready) return;
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    ready = false;
}

void PageViewSetPainter(int dialogId, PagePainter painter) {
    for (PainterEntry& e : painters)
        if (e.dialogId == dialogId) {
            e.painter = painter;
            return;
        }
    painters.push_back({dialogId, painter});
}

void PageViewEvent(const SDL_Event& event) {
    if (!ready) return;
    ImGui_ImplSDL2_ProcessEvent(&event);
    if (event.type == SDL_KEYDOWN && MenuBarShown() && keyPresses.size() < 64)
        keyPresses.push_back({event.key.keysym.scancode, (event.key.keysym.mod & KMOD_CTRL) != 0});
}

void PageViewDraw() {
    // A page's action may present the picture (clearing the screen when the
    // machine starts) while this frame is being built: no second frame then.
    static bool drawing = false;
    if (!ready || !MenuBarShown() || drawing) return;
    drawing = true;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    DrawMenuBar();
    if (Page* page = ActivePage()) DrawPage(*page);
    keyPresses.clear();
    DrawModalDialog();
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    drawing = false;
}
