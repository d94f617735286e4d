// Message boxes and the single-instance lock of the host. The SDL host shows
// real message boxes; the headless host prints them to stderr and answers
// with the default button or with an answer queued by a test.
#pragma once

#include <string>
#include <vector>

enum class MessageIcon { Warning, Question, Error, Information };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

struct HostDialogOps {
    const char* name;
    MessageAnswer (*messageBox)(const std::string& text, const std::string& caption,
                                MessageIcon icon, MessageButtons buttons);
    // Takes every pending window event; true when the user closed the window.
    bool (*pumpEvents)();
};

// The operations chosen at start-up; the headless ones until then.
const HostDialogOps& HostDialogs();
void HostSelectDialogs(const HostDialogOps* ops);  // null: the headless ones

// The text with each line longer than `columns` broken at its last space
// before that width (a word longer than a line stays whole): message boxes
// that do not wrap by themselves stay inside the screen.
std::string WrapMessageText(const std::string& text, size_t columns);

MessageAnswer MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                         MessageButtons buttons = MessageButtons::Ok);

// The headless message boxes: every box shown is recorded; answers queued
// here are given in order, then the default button (OK, or Yes).
extern const HostDialogOps HeadlessDialogs;
void HeadlessQueueAnswer(MessageAnswer answer);
struct ShownMessage {
    std::string text;
    std::string caption;
    MessageIcon icon;
    MessageButtons buttons;
};
const std::vector<ShownMessage>& HeadlessShownMessages();
void HeadlessClearMessages();

// The single-instance lock: a system-wide name held while the process lives
// (the system releases it when the process dies). False when another process
// holds it.
bool AcquireInstanceLock(const std::string& name);
void ReleaseInstanceLock();
