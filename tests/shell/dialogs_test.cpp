// The dialog layer and the headless message boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/host_dialogs.h"
#include "shell/dialog.h"

namespace {

// A small page: a label filled at Init, a button that toggles a check box
// and counts, a disabled button.
std::vector<std::string> received;

void SamplePage(Page& page, PageMessage message, int id, int param) {
    switch (message) {
        case PageMessage::Init:
            SetControlText(page, 10, "ready");
            break;
        case PageMessage::Command:
            received.push_back("command " + std::to_string(id));
            if (id == 20) {
                SetControlChecked(page, 30, !ControlChecked(page, 30));
                SetControlEnabled(page, 40, ControlChecked(page, 30));
            }
            break;
        case PageMessage::Notify:
            received.push_back("notify " + std::to_string(id) + " " + std::to_string(param));
            break;
        case PageMessage::Paint:
            received.push_back("paint");
            break;
        case PageMessage::Destroy:
            received.push_back("destroy");
            break;
    }
}

Control Make(int id, ControlKind kind, const char* text, float x, float y, bool enabled = true) {
    Control c;
    c.id = id;
    c.kind = kind;
    c.text = text;
    c.enabled = enabled;
    c.x = x;
    c.y = y;
    c.width = 80;
    c.height = 20;
    return c;
}

std::vector<Control> SampleControls() {
    Control label = Make(10, ControlKind::Label, "", 0, 100);
    label.width = label.height = 0;
    return {label, Make(20, ControlKind::Button, "Toggle", 10, 10),
            Make(30, ControlKind::CheckBox, "Option", 10, 40),
            Make(40, ControlKind::Button, "Later", 100, 10, false)};
}

TEST(Dialogs, PageProcedureDrivesItsControls) {
    received.clear();
    Page page = CreatePage(134, SampleControls(), SamplePage);
    EXPECT_EQ(ControlText(page, 10), "ready");
    SendPageMessage(page, PageMessage::Command, 40);
    EXPECT_TRUE(received.empty()) << "a disabled button does nothing";
    SendPageMessage(page, PageMessage::Command, 20);
    EXPECT_TRUE(ControlChecked(page, 30));
    EXPECT_TRUE(FindControl(page, 40)->enabled);
    SendPageMessage(page, PageMessage::Command, 40);
    SendPageMessage(page, PageMessage::Command, 99);  // no such control
    SendPageMessage(page, PageMessage::Notify, 30, 7);
    SendPageMessage(page, PageMessage::Paint);
    const std::vector<std::string> want = {"command 20", "command 40", "notify 30 7", "paint"};
    EXPECT_EQ(received, want);
    SetControlVisible(page, 20, false);
    SendPageMessage(page, PageMessage::Command, 20);
    EXPECT_EQ(received.size(), want.size()) << "a hidden control takes no commands";
    DestroyPage(page);
    EXPECT_EQ(received.back(), "destroy");
    EXPECT_TRUE(page.controls.empty());
}

TEST(Dialogs, ControlAtFindsVisibleControlsByPosition) {
    Page page = CreatePage(125, SampleControls(), nullptr);
    EXPECT_EQ(ControlAt(page, 15, 15), 20);
    EXPECT_EQ(ControlAt(page, 15, 45), 30);
    EXPECT_EQ(ControlAt(page, 150, 15), 40);
    EXPECT_EQ(ControlAt(page, 95, 15), 0) << "between the buttons";
    SetControlVisible(page, 30, false);
    EXPECT_EQ(ControlAt(page, 15, 45), 0);
}

TEST(Dialogs, LongMessageLinesBreakAtSpaces) {
    struct Case {
        const char* text;
        size_t columns;
        const char* wrapped;
    };
    const Case cases[] = {
        {"short", 10, "short"},
        {"one two three four", 9, "one two\nthree\nfour"},
        {"exactly ten", 11, "exactly ten"},
        {"first line\nsecond line is long", 12, "first line\nsecond line\nis long"},
        {"averyveryverylongword and more", 10, "averyveryverylongword\nand more"},
        {"", 5, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(WrapMessageText(c.text, c.columns), c.wrapped) << c.text;
    // The STE warning of the options page: no line of it beyond 70 characters.
    const std::string ste = WrapMessageText(
        "Tavro STE mode is far to be perfect. Use STFM mode with TOS 1.0 if you encounter "
        "compatibility problem.",
        70);
    size_t longest = 0, start = 0;
    for (size_t end = 0; end <= ste.size(); ++end)
        if (end == ste.size() || ste[end] == '\n') {
            longest = std::max(longest, end - start);
            start = end + 1;
        }
    EXPECT_LE(longest, 70u);
    EXPECT_GT(longest, 50u);
}

TEST(Dialogs, HeadlessMessageBoxesAnswerQueuedThenDefault) {
    HostSelectDialogs(nullptr);
    HeadlessClearMessages();
    HeadlessQueueAnswer(MessageAnswer::No);
    EXPECT_EQ(MessageBox("Do you really want to quit Tavro?", "Quit...", MessageIcon::Question,
                         MessageButtons::YesNo),
              MessageAnswer::No);
    EXPECT_EQ(MessageBox("Again?", "Quit...", MessageIcon::Question, MessageButtons::YesNo),
              MessageAnswer::Yes);
    EXPECT_EQ(MessageBox("Tavro is already running!", "Already Running...", MessageIcon::Warning),
              MessageAnswer::Ok);
    ASSERT_EQ(HeadlessShownMessages().size(), 3u);
    EXPECT_EQ(HeadlessShownMessages()[2].caption, "Already Running...");
    EXPECT_EQ(HeadlessShownMessages()[2].icon, MessageIcon::Warning);
}

// Clicks, report lists, trees, pictures and the file dialog of the layer.
std::vector<int> notified;

void RecordingPage(Page&, PageMessage message, int id, int param) {
    if (message == PageMessage::Notify) notified.push_back(param);
    if (message == PageMessage::Command) notified.push_back(-id);
}

TEST(Dialogs, ClicksListsTreesAndFileDialog) {
    notified.clear();
    auto make = [](int id, ControlKind kind, int group) {
        Control c;
        c.id = id;
        c.kind = kind;
        c.group = group;
        return c;
    };
    Page page = CreatePage(1,
                           {make(1, ControlKind::Radio, 7), make(2, ControlKind::Radio, 7),
                            make(3, ControlKind::Radio, 8), make(4, ControlKind::CheckBox, 0),
                            make(5, ControlKind::ListView, 0), make(6, ControlKind::TreeView, 0)},
                           RecordingPage);
    ClickControl(page, 3);
    ClickControl(page, 1);
    ClickControl(page, 2);
    EXPECT_FALSE(ControlChecked(page, 1)) << "one radio of a group";
    EXPECT_TRUE(ControlChecked(page, 2));
    EXPECT_TRUE(ControlChecked(page, 3)) << "another group keeps its radio";
    ClickControl(page, 4);
    EXPECT_TRUE(ControlChecked(page, 4));
    ClickControl(page, 4);
    EXPECT_FALSE(ControlChecked(page, 4));
    EXPECT_EQ(notified, (std::vector<int>{-3, -1, -2, -4, -4}));

    // Rows stay sorted without regard to case; the selection follows its row.
    notified.clear();
    Control& list = *FindControl(page, 5);
    ListViewInsertSorted(list, "b.msa\tx", 20);
    ListViewSelect(page, 5, 0);
    ListViewInsertSorted(list, "A.st\ty", 10);
    ListViewInsertSorted(list, "same", 30);
    ListViewInsertSorted(list, "same", 31);
    EXPECT_EQ(list.items, (std::vector<std::string>{"A.st\ty", "b.msa\tx", "same", "same"}));
    EXPECT_EQ(list.itemData, (std::vector<int>{10, 20, 30, 31}));
    EXPECT_EQ(list.selected, 1);
    ListViewSelect(page, 5, 9);  // no such row
    EXPECT_EQ(notified, (std::vector<int>{MakeNotify(ListItemChanged, 0)}));

    // A tree item asks for its children once.
    notified.clear();
    Control& tree = *FindControl(page, 6);
    const int root = TreeInsert(tree, -1, "/", TreeIcon::Drive, true);
    const int z = TreeInsert(tree, root, "zeta", TreeIcon::Folder, true);
    const int a = TreeInsert(tree, root, "Alpha.zip", TreeIcon::Archive, true);
    EXPECT_EQ(TreeChildren(tree, root), (std::vector<int>{a, z}));
    TreeExpand(page, 6, z);
    FindControl(page, 6)->tree[z].expandedOnce = true;
    TreeExpand(page, 6, z);
    TreeSelect(page, 6, a);
    EXPECT_EQ(notified,
              (std::vector<int>{MakeNotify(TreeExpanding, z), MakeNotify(TreeSelChanged, a)}));
    EXPECT_TRUE(FindControl(page, 6)->tree[z].open);
    EXPECT_EQ(NotifyItemOf(MakeNotify(SpinDelta, -1)), -1);
    EXPECT_EQ(NotifyCodeOf(MakeNotify(SpinDelta, -1)), SpinDelta);

    // The file dialog answers its owner once.
    notified.clear();
    FinishFileDialog(page, {"/x"});
    EXPECT_TRUE(notified.empty()) << "no dialog open";
    OpenFileDialog(page, 4, FileDialogRequest{});
    EXPECT_TRUE(page.fileDialog.open);
    FinishFileDialog(page, {"/a", "/b"});
    EXPECT_FALSE(page.fileDialog.open);
    EXPECT_EQ(page.fileDialog.result, (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(notified, (std::vector<int>{MakeNotify(FileDialogDone, 1)}));
}

}  // namespace
