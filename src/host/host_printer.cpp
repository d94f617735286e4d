#include "host/host_printer.h"

#include <cerrno>
#include <cstring>

bool HostPrinterOpen(HostPrinter& printer, const std::string& path, std::string& message) {
    HostPrinterClose(printer);
    printer.file = std::fopen(path.c_str(), "ab");
    if (!printer.file) {
        message = "printer output file " + path + " cannot be opened: " + std::strerror(errno);
        return false;
    }
    printer.path = path;
    return true;
}

void HostPrinterClose(HostPrinter& printer) {
    if (printer.file) std::fclose(printer.file);
    printer = HostPrinter{};
}

bool HostPrinterWrite(HostPrinter& printer, uint8_t byte, std::string& message) {
    if (!printer.file || printer.failed) return false;
    if (std::fputc(byte, printer.file) == EOF || std::fflush(printer.file) != 0) {
        message =
            "printer output file " + printer.path + " cannot be written: " + std::strerror(errno);
        printer.failed = true;
        return false;
    }
    return true;
}
