#include "host/host_dialogs.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>

namespace {

const HostDialogOps* selectedDialogs = nullptr;
std::deque<MessageAnswer> queuedAnswers;
std::vector<ShownMessage> shownMessages;
#ifndef _WIN32
int instanceSocket = -1;
#endif

MessageAnswer HeadlessMessageBox(const std::string& text, const std::string& caption,
                                 MessageIcon icon, MessageButtons buttons) {
    shownMessages.push_back({text, caption, icon, buttons});
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    if (!queuedAnswers.empty()) {
        const MessageAnswer a = queuedAnswers.front();
        queuedAnswers.pop_front();
        return a;
    }
    return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
}

}  // namespace

const HostDialogOps HeadlessDialogs = {"headless", HeadlessMessageBox, [] { return false; }};

const HostDialogOps& HostDialogs() { return selectedDialogs ? *selectedDialogs : HeadlessDialogs; }

void HostSelectDialogs(const HostDialogOps* ops) { selectedDialogs = ops; }

MessageAnswer MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                         MessageButtons buttons) {
    return HostDialogs().messageBox(text, caption, icon, buttons);
}

void HeadlessQueueAnswer(MessageAnswer answer) { queuedAnswers.push_back(answer); }

const std::vector<ShownMessage>& HeadlessShownMessages() { return shownMessages; }

void HeadlessClearMessages() {
    shownMessages.clear();
    queuedAnswers.clear();
}

// Windows has its own lock (platform/windows.cpp).
#ifndef _WIN32
// An abstract-namespace socket bound to the name: the system frees it when
// the process ends, however it ends, and no file is left behind.
bool AcquireInstanceLock(const std::string& name) {
#ifdef __EMSCRIPTEN__
    (void)name;
    return true;  // a page has no sockets of its own; each tab is its own program
#endif
    if (instanceSocket >= 0) return true;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;  // no way to tell: let the program run
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::min(name.size(), sizeof address.sun_path - 2);
    std::memcpy(address.sun_path + 1, name.data(), length);  // sun_path[0] = 0: abstract
    const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        ::close(fd);
        return false;
    }
    instanceSocket = fd;
    return true;
}

void ReleaseInstanceLock() {
    if (instanceSocket >= 0) ::close(instanceSocket);
    instanceSocket = -1;
}
#endif

std::string WrapMessageText(const std::string& text, size_t columns) {
    std::string out;
    size_t lineStart = 0;  // in out
    size_t lastSpace = std::string::npos;
    for (char ch : text) {
        out.push_back(ch);
        if (ch == '\n') {
            lineStart = out.size();
            lastSpace = std::string::npos;
            continue;
        }
        if (ch == ' ') lastSpace = out.size() - 1;
        if (out.size() - lineStart > columns && lastSpace != std::string::npos) {
            out[lastSpace] = '\n';
            lineStart = lastSpace + 1;
            lastSpace = std::string::npos;
        }
    }
    return out;
}
