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
    ImGui::SameLine();
    ImGui::Checkbox("Fast forward", &fastForwardToggle);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", FastForwardHelp);
    ImGui::SameLine();
    ImGui::TextDisabled("%s", FastForwardHelp);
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
    for (Control& c : page.controls) {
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
    ImGui::End();
    for (int id : commands) SendPageMessage(page, PageMessage::Command, id);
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

void PageViewEvent(const SDL_Event& event) {
    if (ready) ImGui_ImplSDL2_ProcessEvent(&event);
}

void PageViewDraw() {
    if (!ready || !MenuBarShown()) return;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    DrawMenuBar();
    if (Page* page = ActivePage()) DrawPage(*page);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}
