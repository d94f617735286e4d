#include <csignal>
#include <filesystem>

#include <signal.h>

#include "platform/platform.h"

void PlatformStart(int&, char**&) {}

std::string PlatformProgramPath() {
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : program.string();
}

std::string PlatformAppDataFolder() { return {}; }

namespace {

volatile std::sig_atomic_t terminationRequested = 0;

extern "C" void NoteTermination(int) { terminationRequested = 1; }

}  // namespace

void PlatformCatchTermination() {
    struct sigaction action {};
    action.sa_handler = NoteTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;  // the second one is not caught
    for (const int signal : {SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool PlatformTerminationRequested() { return terminationRequested != 0; }
