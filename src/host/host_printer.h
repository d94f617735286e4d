// The host's end of the ST's printer port: a file that receives every byte
// as it comes, flushed at once so that a crash loses nothing printed. The
// file is appended to, so what earlier runs printed stays.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct HostPrinter {
    std::FILE* file = nullptr;
    std::string path;
    bool failed = false;  // a write failed; the printer takes nothing more
};

// False with the reason in `message`; the printer then stays closed and
// takes nothing.
bool HostPrinterOpen(HostPrinter& printer, const std::string& path, std::string& message);
void HostPrinterClose(HostPrinter& printer);
// One byte to the file. False when it could not be written: `message` says
// why the first time, and the printer takes nothing more until reopened.
bool HostPrinterWrite(HostPrinter& printer, uint8_t byte, std::string& message);
