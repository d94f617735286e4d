// The one view that draws the menu bar and the current page over the
// emulator's picture with Dear ImGui, and turns the user's clicks into the
// pages' messages.
#include "shell/view/page_view.h"

#define GL_GLEXT_PROTOTYPES 1
#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#else
#include <GL/gl.h>
#endif
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include "shell/app.h"
#include "shell/dialog.h"
#include "shell/pages/menu_pages.h"
#include "shell/settings.h"
#include "video/osd.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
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
// The page that was given the keyboard when it opened (-1: none shown since).
int focusedPage = -1;

// The menu bar and the pages are laid out for 800 x 600. A window of
// another size shows them scaled by the same factor as the picture (its
// aspect kept) and centred over it: ImGui works in page units, drawn at
// the window's scale, with the mouse taken back into page units.
constexpr float PageWidth = 800.0f, PageHeight = 600.0f;
ImVec2 pageOrigin{0, 0};  // the top left of the page area, in page units
SDL_Window* viewWindow = nullptr;

void ScaleToWindow() {
    ImGuiIO& io = ImGui::GetIO();
    const float w = io.DisplaySize.x, h = io.DisplaySize.y;
    if (w <= 0 || h <= 0) return;  // minimised
    const float scale = std::min(w / PageWidth, h / PageHeight);
    io.DisplaySize = ImVec2(w / scale, h / scale);
    io.DisplayFramebufferScale.x *= scale;
    io.DisplayFramebufferScale.y *= scale;
    if (io.MousePos.x != -FLT_MAX && io.MousePos.y != -FLT_MAX)
        io.MousePos = ImVec2(io.MousePos.x / scale, io.MousePos.y / scale);
    pageOrigin = ImVec2(std::floor((io.DisplaySize.x - PageWidth) / 2),
                        std::floor((io.DisplaySize.y - PageHeight) / 2));
}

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

// A menu bar button's plate: lit or plain, lit while hovered, brighter held.
void PushPlateColours(bool lit) {
    ImGui::PushStyleColor(ImGuiCol_Button, lit ? ImVec4(0.30f, 0.45f, 0.85f, 1.0f)
                                               : ImVec4(0.15f, 0.15f, 0.25f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.30f, 0.45f, 0.85f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.40f, 0.55f, 0.95f, 1.0f));
}

void DrawMenuBar() {
    ImGui::SetNextWindowPos(pageOrigin);
    ImGui::SetNextWindowSize(ImVec2(PageWidth, 40));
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
        PushPlateColours(MenuBarButtonHighlighted(i));
        // As wide as its text needs (at least 60), so that every control of
        // the bar fits 800 pixels with or without the Debugger button.
        const float width = std::max(60.0f, ImGui::CalcTextSize(ButtonTexts[i]).x + 16.0f);
        if (ImGui::Button(ButtonTexts[i], ImVec2(width, 24))) released = true;
        if (ImGui::IsItemHovered()) hovered = i;
        ImGui::PopStyleColor(3);
    }
    // Held, it steps back through the kept states.
    ImGui::SameLine();
    PushPlateColours(false);
    ImGui::Button("Rewind", ImVec2(60, 24));
    menuRewindHeld = ImGui::IsItemActive();
    ImGui::PopStyleColor(3);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", RewindHelp);
    ImGui::SameLine();
    ImGui::Checkbox("Fast forward", &fastForwardToggle);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", FastForwardHelp);
    // The hint where the bar has room for it (its tooltip says the same).
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x >= ImGui::CalcTextSize(FastForwardHelp).x)
        ImGui::TextDisabled("%s", FastForwardHelp);
    ImGui::End();
    MenuBarMouseMove(hovered);
    if (released) MenuBarClick();
}

// What a frame of the page asks for, done after the drawing so that the page
// procedure never runs in the middle of its own control list.
struct PageAction {
    enum Kind { Command, Click, ListSelect, TreeExpandItem, TreeSelectItem, Notify, FileDone };
    Kind kind;
    int id;
    int value = 0;
};

// Windows mnemonic texts: "&&" shows "&", a single "&" marks the next letter.
std::string ShownText(const std::string& text) {
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') shown += '&', ++i;
            continue;
        }
        shown += text[i];
    }
    return shown;
}

// Edit fields grow with their text instead of cutting it.
int GrowString(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<size_t>(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}

// Picture textures of owner-drawn controls, by control id.
struct PictureTexture {
    GLuint name = 0;
    int version = -1;
    int width = 0, height = 0;
};
std::map<int, PictureTexture> pictureTextures;

void ReleasePictureTextures() {
    for (auto& [id, t] : pictureTextures)
        if (t.name) glDeleteTextures(1, &t.name);
    pictureTextures.clear();
}

// RGB555 rows bottom-up into an RGBA texture top-down.
GLuint PictureTextureOf(const Control& c) {
    PictureTexture& t = pictureTextures[c.id];
    if (t.version == c.pictureVersion && t.name) return t.name;
    if (!t.name) glGenTextures(1, &t.name);
    std::vector<uint32_t> rgba(static_cast<size_t>(c.pictureWidth) * c.pictureHeight);
    for (int y = 0; y < c.pictureHeight; ++y) {
        const uint16_t* row =
            c.picture.data() + static_cast<size_t>(c.pictureHeight - 1 - y) * c.pictureWidth;
        for (int x = 0; x < c.pictureWidth; ++x) {
            const uint16_t p = row[x];
            const uint32_t r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
            rgba[static_cast<size_t>(y) * c.pictureWidth + x] =
                0xFF000000u | (b * 255 / 31) << 16 | (g * 255 / 31) << 8 | (r * 255 / 31);
        }
    }
    glBindTexture(GL_TEXTURE_2D, t.name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, c.pictureWidth, c.pictureHeight, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, rgba.data());
    t.version = c.pictureVersion;
    return t.name;
}

// The floppy pictures: a disk, or the same darkened with its text on it.
void DrawDiskPicture(const Control& c) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = c.width, h = c.height;
    const bool empty = !c.text.empty();
    const ImU32 body = empty ? IM_COL32(40, 40, 50, 255) : IM_COL32(60, 70, 150, 255);
    const ImU32 metal = empty ? IM_COL32(70, 70, 70, 255) : IM_COL32(180, 180, 190, 255);
    const ImU32 label = empty ? IM_COL32(90, 90, 90, 255) : IM_COL32(235, 235, 225, 255);
    draw->AddRectFilled(p, ImVec2(p.x + w, p.y + h), body, 4.0f);
    draw->AddRectFilled(ImVec2(p.x + w * 0.28f, p.y), ImVec2(p.x + w * 0.78f, p.y + h * 0.36f),
                        metal);
    draw->AddRectFilled(ImVec2(p.x + w * 0.58f, p.y + h * 0.05f),
                        ImVec2(p.x + w * 0.68f, p.y + h * 0.30f), body);
    draw->AddRectFilled(ImVec2(p.x + w * 0.12f, p.y + h * 0.48f),
                        ImVec2(p.x + w * 0.88f, p.y + h * 0.96f), label);
    if (empty) {
        const ImVec2 size = ImGui::CalcTextSize(c.text.c_str());
        draw->AddText(ImVec2(p.x + (w - size.x) / 2, p.y + h * 0.68f), IM_COL32(200, 60, 60, 255),
                      c.text.c_str());
    }
    ImGui::Dummy(ImVec2(w, h));
}

void DrawTreeIcon(TreeIcon icon, ImVec2 at) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    switch (icon) {
        case TreeIcon::Drive:
            draw->AddRectFilled(ImVec2(at.x, at.y + 4), ImVec2(at.x + 14, at.y + 12),
                                IM_COL32(160, 160, 170, 255), 2.0f);
            draw->AddRectFilled(ImVec2(at.x + 10, at.y + 7), ImVec2(at.x + 12, at.y + 9),
                                IM_COL32(60, 220, 60, 255));
            break;
        case TreeIcon::Folder:
            draw->AddRectFilled(ImVec2(at.x, at.y + 2), ImVec2(at.x + 6, at.y + 5),
                                IM_COL32(220, 180, 60, 255));
            draw->AddRectFilled(ImVec2(at.x, at.y + 4), ImVec2(at.x + 14, at.y + 13),
                                IM_COL32(230, 190, 70, 255));
            break;
        case TreeIcon::Archive:
            draw->AddRectFilled(ImVec2(at.x + 1, at.y + 1), ImVec2(at.x + 13, at.y + 14),
                                IM_COL32(150, 110, 200, 255));
            for (int k = 0; k < 4; ++k)
                draw->AddRectFilled(ImVec2(at.x + 6, at.y + 2 + 3 * k),
                                    ImVec2(at.x + 8, at.y + 3 + 3 * k), IM_COL32(30, 30, 30, 255));
            break;
    }
}

void DrawTreeItems(const Control& c, int parent, std::vector<PageAction>& actions) {
    for (int item : TreeChildren(c, parent)) {
        const TreeItem& t = c.tree[item];
        ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_OpenOnArrow |
                                   ImGuiTreeNodeFlags_OpenOnDoubleClick |
                                   ImGuiTreeNodeFlags_SpanFullWidth;
        if (!t.hasChildren) flags |= ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen;
        if (item == c.selected) flags |= ImGuiTreeNodeFlags_Selected;
        if (t.hasChildren) ImGui::SetNextItemOpen(t.open);
        ImGui::PushID(item);
        // The row's own indented start: a full-width row's rectangle starts at
        // the tree's left edge whatever its depth, and an icon placed from it
        // would cover the arrows of deeper rows.
        const float indented = ImGui::GetCursorScreenPos().x;
        const bool open = ImGui::TreeNodeEx("##item", flags, "     %s", t.text.c_str());
        const ImVec2 min = ImGui::GetItemRectMin();
        DrawTreeIcon(t.icon, ImVec2(indented + ImGui::GetTreeNodeToLabelSpacing(), min.y + 1));
        if (ImGui::IsItemClicked() && !ImGui::IsItemToggledOpen())
            actions.push_back({PageAction::TreeSelectItem, c.id, item});
        if (t.hasChildren && open != t.open) {
            if (open) actions.push_back({PageAction::TreeExpandItem, c.id, item});
            else const_cast<TreeItem&>(t).open = false;
        }
        if (open && t.hasChildren) {
            DrawTreeItems(c, item, actions);
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
}

void DrawReportList(const Control& c, std::vector<PageAction>& actions) {
    const ImGuiTableFlags flags = ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollY |
                                  ImGuiTableFlags_ScrollX | ImGuiTableFlags_RowBg |
                                  ImGuiTableFlags_Resizable;
    if (!ImGui::BeginTable("##report", static_cast<int>(c.columns.size()), flags,
                           ImVec2(c.width, c.height)))
        return;
    ImGui::TableSetupScrollFreeze(0, 1);
    for (const ListColumn& col : c.columns)
        ImGui::TableSetupColumn(col.title.c_str(), ImGuiTableColumnFlags_WidthFixed, col.width);
    ImGui::TableHeadersRow();
    for (int row = 0; row < static_cast<int>(c.items.size()); ++row) {
        ImGui::TableNextRow();
        ImGui::PushID(row);  // equal texts never share a click
        const std::string& cells = c.items[row];
        size_t start = 0;
        for (int col = 0; col < static_cast<int>(c.columns.size()); ++col) {
            ImGui::TableSetColumnIndex(col);
            const size_t tab = cells.find('\t', start);
            const std::string cell =
                start <= cells.size()
                    ? cells.substr(start,
                                   tab == std::string::npos ? std::string::npos : tab - start)
                    : std::string();
            start = tab == std::string::npos ? cells.size() + 1 : tab + 1;
            if (col == 0) {
                if (ImGui::Selectable(cell.c_str(), row == c.selected,
                                      ImGuiSelectableFlags_SpanAllColumns))
                    actions.push_back({PageAction::ListSelect, c.id, row});
            } else {
                ImGui::TextUnformatted(cell.c_str());
            }
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

// The file-open dialog of the page: host folders and files, the filter,
// several files with Ctrl or Shift, a typed name.
struct FileDialogView {
    bool shown = false;
    std::string folder;
    std::vector<std::string> folders, files;
    std::vector<bool> chosen;
    std::string typed;
};
FileDialogView fileView;

bool MatchesFilter(const std::string& name, const std::string& pattern) {
    if (pattern.empty() || pattern == "*.*" || pattern == "*") return true;
    size_t start = 0;
    while (start <= pattern.size()) {
        size_t end = pattern.find(';', start);
        if (end == std::string::npos) end = pattern.size();
        std::string one = pattern.substr(start, end - start);
        if (one.rfind("*", 0) == 0) one.erase(0, 1);
        if (one.size() <= name.size()) {
            bool same = true;
            for (size_t i = 0; i < one.size() && same; ++i)
                same =
                    std::tolower(static_cast<unsigned char>(name[name.size() - one.size() + i])) ==
                    std::tolower(static_cast<unsigned char>(one[i]));
            if (same) return true;
        }
        start = end + 1;
    }
    return false;
}

void ReadFileDialogFolder(const std::string& folder, const FileDialogRequest& request) {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(folder.empty() ? "." : folder, ec);
    fileView.folder = path.lexically_normal().string();
    if (fileView.folder.empty() || fileView.folder.back() != '/') fileView.folder += '/';
    fileView.folders.clear();
    fileView.files.clear();
    for (std::filesystem::directory_iterator it(fileView.folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code typeError;
        if (it->is_directory(typeError)) fileView.folders.push_back(name);
        else if (MatchesFilter(name, request.filterPattern)) fileView.files.push_back(name);
    }
    const auto noCase = [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) {
                                                return std::tolower(static_cast<unsigned char>(x)) <
                                                       std::tolower(static_cast<unsigned char>(y));
                                            });
    };
    std::sort(fileView.folders.begin(), fileView.folders.end(), noCase);
    std::sort(fileView.files.begin(), fileView.files.end(), noCase);
    fileView.chosen.assign(fileView.files.size(), false);
    fileView.typed.clear();
}

void DrawFileDialog(Page& page, std::vector<PageAction>& actions) {
    FileDialogRequest& request = page.fileDialog;
    if (!request.open) {
        fileView.shown = false;
        return;
    }
    if (!fileView.shown) {
        ReadFileDialogFolder(request.folder, request);
        fileView.shown = true;
        ImGui::OpenPopup("Open##filedialog");
    }
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(ImVec2(560, 420));
    ImGui::SetNextWindowPos(
        ImVec2(viewport->Pos.x + viewport->Size.x / 2, viewport->Pos.y + viewport->Size.y / 2),
        ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal("Open##filedialog", nullptr, ImGuiWindowFlags_NoResize)) return;
    ImGui::TextUnformatted(request.title.c_str());
    ImGui::TextUnformatted(fileView.folder.c_str());
    std::string enter;
    ImGui::BeginChild("##entries", ImVec2(0, 280), true);
    if (fileView.folder != "/" &&
        ImGui::Selectable("../", false, ImGuiSelectableFlags_AllowDoubleClick) &&
        ImGui::IsMouseDoubleClicked(0))
        enter = std::filesystem::path(fileView.folder).parent_path().parent_path().string();
    for (size_t i = 0; i < fileView.folders.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable((fileView.folders[i] + "/").c_str(), false,
                              ImGuiSelectableFlags_AllowDoubleClick) &&
            ImGui::IsMouseDoubleClicked(0))
            enter = fileView.folder + fileView.folders[i];
        ImGui::PopID();
    }
    bool accept = false;
    for (size_t i = 0; i < fileView.files.size(); ++i) {
        ImGui::PushID(static_cast<int>(fileView.folders.size() + i));
        if (ImGui::Selectable(fileView.files[i].c_str(), fileView.chosen[i],
                              ImGuiSelectableFlags_AllowDoubleClick)) {
            const bool add = request.multiSelect && ImGui::GetIO().KeyCtrl;
            if (!add) std::fill(fileView.chosen.begin(), fileView.chosen.end(), false);
            fileView.chosen[i] = add ? !fileView.chosen[i] : true;
            fileView.typed = fileView.files[i];
            if (ImGui::IsMouseDoubleClicked(0)) accept = true;
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    ImGui::SetNextItemWidth(360);
    ImGui::InputText("File name", fileView.typed.data(), fileView.typed.capacity() + 1,
                     ImGuiInputTextFlags_CallbackResize, GrowString, &fileView.typed);
    ImGui::Text("Files of type: %s (%s)", request.filterName.c_str(),
                request.filterPattern.c_str());
    if (ImGui::Button("Open", ImVec2(100, 0))) accept = true;
    ImGui::SameLine();
    const bool cancel = ImGui::Button("Cancel", ImVec2(100, 0));
    if (!enter.empty()) ReadFileDialogFolder(enter, request);
    if (accept || cancel) {
        std::vector<std::string> result;
        if (accept) {
            for (size_t i = 0; i < fileView.files.size(); ++i)
                if (fileView.chosen[i]) result.push_back(fileView.folder + fileView.files[i]);
            if (result.empty() && !fileView.typed.empty()) {
                const std::string typed =
                    fileView.typed[0] == '/' ? fileView.typed : fileView.folder + fileView.typed;
                std::error_code ec;
                // The file must exist (and so its folder).
                if (!request.fileMustExist || std::filesystem::is_regular_file(typed, ec))
                    result.push_back(typed);
            }
        }
        if (accept && result.empty()) {
            // Nothing that exists was named: the dialog stays.
        } else {
            page.fileDialog.result = result;
            actions.push_back({PageAction::FileDone, request.ownerControl});
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::EndPopup();
}

// Draws any page from its control list; a click becomes the page's message
// for that control.
void DrawPage(Page& page) {
    ImGui::SetNextWindowPos(ImVec2(pageOrigin.x, pageOrigin.y + 40));
    ImGui::SetNextWindowSize(ImVec2(PageWidth, PageHeight - 40));
    ImGui::SetNextWindowBgAlpha(0.9f);
    // A page that opens takes the keyboard (the click that opened it went to
    // the menu bar).
    if (shownPage != focusedPage) ImGui::SetNextWindowFocus();
    focusedPage = shownPage;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 1));  // pages are black
    ImGui::Begin(
        "##page", nullptr,
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleColor();
    SendPageMessage(page, PageMessage::Paint);
    std::vector<PageAction> actions;
    const PagePainter painter = PainterOf(page.dialogId);
    for (Control& c : page.controls) {
        if (painter && painter(page, c)) continue;
        if (!c.visible) continue;
        ImGui::SetCursorPos(ImVec2(c.x, c.y));
        ImGui::PushID(c.id);
        ImGui::BeginDisabled(!c.enabled);
        const ImVec2 size(c.width, c.height);
        const std::string label = ShownText(c.text);
        switch (c.kind) {
            case ControlKind::Label:
            case ControlKind::Group:
                ImGui::PushStyleColor(ImGuiCol_Text,
                                      ImVec4(200 / 255.0f, 200 / 255.0f, 1.0f, 1.0f));
                // A text longer than its box goes on below, inside the box's width.
                ImGui::PushTextWrapPos(c.width > 0 ? c.x + c.width : 0.0f);
                ImGui::TextUnformatted(label.c_str());
                ImGui::PopTextWrapPos();
                ImGui::PopStyleColor();
                break;
            case ControlKind::Button:
                if (ImGui::Button(label.c_str(), size))
                    actions.push_back({PageAction::Command, c.id});
                break;
            case ControlKind::CheckBox: {
                bool checked = c.checked;
                if (ImGui::Checkbox(label.c_str(), &checked))
                    actions.push_back({PageAction::Click, c.id});
                break;
            }
            case ControlKind::Radio:
                if (ImGui::RadioButton(label.c_str(), c.checked))
                    actions.push_back({PageAction::Click, c.id});
                break;
            case ControlKind::Edit:
                ImGui::SetNextItemWidth(c.width);
                if (ImGui::InputText("##edit", c.text.data(), c.text.capacity() + 1,
                                     ImGuiInputTextFlags_CallbackResize, GrowString, &c.text))
                    actions.push_back({PageAction::Command, c.id});
                break;
            case ControlKind::Spin:
                ImGui::SetNextItemWidth(c.width);
                if (ImGui::InputInt("##spin", &c.value))
                    actions.push_back({PageAction::Command, c.id});
                break;
            case ControlKind::UpDown:
                if (ImGui::ArrowButton("##up", ImGuiDir_Up))
                    actions.push_back({PageAction::Notify, c.id, MakeNotify(SpinDelta, -1)});
                ImGui::SameLine();
                if (ImGui::ArrowButton("##down", ImGuiDir_Down))
                    actions.push_back({PageAction::Notify, c.id, MakeNotify(SpinDelta, 1)});
                break;
            case ControlKind::ListView:
                if (!c.columns.empty()) {
                    DrawReportList(c, actions);
                    break;
                }
                [[fallthrough]];
            case ControlKind::Combo:
            case ControlKind::ListBox: {
                ImGui::SetNextItemWidth(c.width);
                const char* shown = c.selected >= 0 && c.selected < static_cast<int>(c.items.size())
                                        ? c.items[c.selected].c_str()
                                        : "";
                if (c.kind == ControlKind::Combo ? ImGui::BeginCombo("##combo", shown)
                                                 : ImGui::BeginListBox("##list", size)) {
                    for (int i = 0; i < static_cast<int>(c.items.size()); ++i) {
                        ImGui::PushID(i);
                        if (ImGui::Selectable(c.items[i].c_str(), i == c.selected)) {
                            if (c.kind == ControlKind::ListView) {
                                actions.push_back({PageAction::ListSelect, c.id, i});
                            } else {
                                c.selected = i;
                                actions.push_back({PageAction::Command, c.id});
                            }
                        }
                        ImGui::PopID();
                    }
                    if (c.kind == ControlKind::Combo) ImGui::EndCombo();
                    else ImGui::EndListBox();
                }
                break;
            }
            case ControlKind::TreeView:
                if (ImGui::BeginChild("##tree", size, true, ImGuiWindowFlags_HorizontalScrollbar)) {
                    DrawTreeItems(c, -1, actions);
                }
                ImGui::EndChild();
                break;
            case ControlKind::Bitmap:
                DrawDiskPicture(c);
                break;
            case ControlKind::OwnerDraw:
                if (!c.picture.empty()) {
                    ImGui::Image(
                        reinterpret_cast<ImTextureID>(static_cast<intptr_t>(PictureTextureOf(c))),
                        size);
                } else if (ImGui::InvisibleButton("##area", size)) {
                    actions.push_back({PageAction::Command, c.id});
                }
                break;
        }
        ImGui::EndDisabled();
        ImGui::PopID();
    }
    DrawFileDialog(page, actions);
    const bool takeKeys = painter && !ActiveModalDialog() &&
                          ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    ImGui::End();
    for (const PageAction& a : actions) {
        if (ActivePage() != &page || !page.procedure) break;  // the page closed
        switch (a.kind) {
            case PageAction::Command:
                SendPageMessage(page, PageMessage::Command, a.id);
                break;
            case PageAction::Click:
                ClickControl(page, a.id);
                break;
            case PageAction::ListSelect:
                ListViewSelect(page, a.id, a.value);
                break;
            case PageAction::TreeExpandItem:
                TreeExpand(page, a.id, a.value);
                break;
            case PageAction::TreeSelectItem:
                TreeSelect(page, a.id, a.value);
                break;
            case PageAction::Notify:
                SendPageMessage(page, PageMessage::Notify, a.id, a.value);
                break;
            case PageAction::FileDone:
                FinishFileDialog(page, page.fileDialog.result);
                break;
        }
    }
    if (takeKeys && ActivePage() == &page) ForwardKeys(page);
}

}  // namespace

bool PageViewInit(SDL_Window* window, void* glContext) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // the program keeps no layout file
    ImGui::StyleColorsDark();
    // A failed start takes back what it set up, so a later start begins clean.
    viewWindow = window;
    if (!ImGui_ImplSDL2_InitForOpenGL(window, glContext)) {
        ImGui::DestroyContext();
        return false;
    }
#ifdef __EMSCRIPTEN__
    const char* const glsl = "#version 300 es";
#else
    const char* const glsl = "#version 330 core";
#endif
    if (!ImGui_ImplOpenGL3_Init(glsl)) {
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        return false;
    }
    ready = true;
    return true;
}

void PageViewShutdown() {
    viewWindow = nullptr;
    if (!ready) return;
    ReleasePictureTextures();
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
    if (event.type == SDL_DROPFILE) {
        // A file dropped onto the window: a disk for drive A or a ROM image.
        if (event.drop.file) {
            DropFile(event.drop.file);
            SDL_free(event.drop.file);
        }
        return;
    }
    if (!ready) return;
    ImGui_ImplSDL2_ProcessEvent(&event);
    if (event.type == SDL_KEYDOWN && MenuBarShown() && keyPresses.size() < 64)
        keyPresses.push_back({event.key.keysym.scancode, (event.key.keysym.mod & KMOD_CTRL) != 0});
}

namespace {

// The notices of a running machine (a saved screenshot, a missing sound
// device: the timed on-screen messages) over the picture's top left, drawn
// in the window and never into the picture, so screenshots and videos stay
// the machine's own. With "Display profiling infos" the picture carries
// every message itself. The host's mouse is the machine's meanwhile, so
// the frame is built without the SDL back end's mouse and cursor handling.
void DrawNotices() {
    if (settings.profile || !viewWindow) return;
    const int32_t now = OsdNow();
    std::vector<const char*> texts;
    for (OnScreenMessage& m : OsdSlots) {
        if (!m.active || m.expiry < 0) continue;
        if (now - m.expiry >= 0) {
            m.active = 0;  // expired
            continue;
        }
        if (m.text[0]) texts.push_back(m.text);
    }
    if (texts.empty()) return;
    ImGuiIO& io = ImGui::GetIO();
    int w = 0, h = 0, pixelsW = 0, pixelsH = 0;
    SDL_GetWindowSize(viewWindow, &w, &h);
    SDL_GL_GetDrawableSize(viewWindow, &pixelsW, &pixelsH);
    if (w <= 0 || h <= 0) return;
    io.DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
    io.DisplayFramebufferScale =
        ImVec2(static_cast<float>(pixelsW) / w, static_cast<float>(pixelsH) / h);
    io.DeltaTime = 1.0f / 60;
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    ImGui_ImplOpenGL3_NewFrame();
    ScaleToWindow();
    ImGui::NewFrame();
    ImDrawList* list = ImGui::GetForegroundDrawList();
    float y = pageOrigin.y + 8;
    for (const char* text : texts) {
        const ImVec2 size = ImGui::CalcTextSize(text, nullptr, false, PageWidth - 24);
        const ImVec2 at(pageOrigin.x + 12, y);
        list->AddRectFilled(ImVec2(at.x - 4, at.y - 2),
                            ImVec2(at.x + size.x + 4, at.y + size.y + 2), IM_COL32(0, 0, 0, 190));
        list->AddText(nullptr, 0.0f, at, IM_COL32_WHITE, text, nullptr, PageWidth - 24);
        y += size.y + 8;
    }
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace

void PageViewDraw() {
    // A page's action may present the picture (clearing the screen when the
    // machine starts) while this frame is being built: no second frame then.
    static bool drawing = false;
    if (!MenuBarShown()) focusedPage = -1;
    if (ready && !MenuBarShown() && !drawing) {
        drawing = true;
        DrawNotices();
        drawing = false;
        return;
    }
    if (!ready || !MenuBarShown() || drawing) return;
    drawing = true;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ScaleToWindow();
    ImGui::NewFrame();
    DrawMenuBar();
    // While the Rewind control is held the page steps aside for the picture.
    if (Page* page = ActivePage(); page && !menuRewindHeld) DrawPage(*page);
    keyPresses.clear();
    DrawModalDialog();
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    drawing = false;
}
