#include "host/host_serial.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#define TAVRO_SERIAL_POSIX 1
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#endif

bool SerialParseTarget(const std::string& text, SerialTarget& target, std::string& message) {
    target = SerialTarget{};
    if (text.empty()) {
        message = "no serial target given (pty, FILE or tcp:PORT)";
        return false;
    }
    if (text == "pty") {
        target.kind = SerialKind::Pty;
        return true;
    }
    if (text.rfind("tcp:", 0) == 0) {
        const char* first = text.data() + 4;
        const char* last = text.data() + text.size();
        unsigned port = 0;
        const auto [end, ec] = std::from_chars(first, last, port);
        if (first == last || ec != std::errc() || end != last || port > 65535) {
            message = "serial target " + text + ": the port must be a number from 1 to 65535";
            return false;
        }
        target.kind = SerialKind::Tcp;
        target.port = static_cast<uint16_t>(port);
        return true;
    }
    target.kind = SerialKind::File;
    target.path = text;
    return true;
}

namespace {

#ifdef TAVRO_SERIAL_POSIX
bool NonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
           fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

bool OpenPty(HostSerial& s, std::string& message) {
    const int fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0 || !NonBlocking(fd)) {
        message = std::string("a pseudo-terminal cannot be made: ") + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    // Raw: the bytes pass unchanged and the terminal does not echo the
    // ST's output back to it.
    termios mode{};
    if (tcgetattr(fd, &mode) == 0) {
        cfmakeraw(&mode);
        tcsetattr(fd, TCSANOW, &mode);
    }
    const char* name = ptsname(fd);
    s.fd = fd;
    s.name = name ? name : "";
    return true;
}

bool OpenTcp(HostSerial& s, uint16_t port, std::string& message) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int yes = 1;
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 1) != 0 || !NonBlocking(fd)) {
        message = "TCP port " + std::to_string(port) +
                  " on 127.0.0.1 cannot be opened: " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    s.listenFd = fd;
    s.name = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    return true;
}

// The client of a TCP port: taken when one is waiting.
void Accept(HostSerial& s) {
    if (s.kind != SerialKind::Tcp || s.fd >= 0) return;
    const int fd = accept(s.listenFd, nullptr, nullptr);
    if (fd < 0) return;
    if (!NonBlocking(fd)) {
        close(fd);
        return;
    }
    s.fd = fd;
}

// The client went away: the port waits for the next one.
void Hangup(HostSerial& s) {
    if (s.kind != SerialKind::Tcp) return;
    close(s.fd);
    s.fd = -1;
    s.held.clear();
}

// Sends what is held, as far as the other side takes it.
void SendHeld(HostSerial& s) {
    size_t sent = 0;
    while (sent < s.held.size() && s.fd >= 0) {
        const ssize_t n = s.kind == SerialKind::Tcp
                              ? send(s.fd, s.held.data() + sent, s.held.size() - sent, MSG_NOSIGNAL)
                              : write(s.fd, s.held.data() + sent, s.held.size() - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // A pseudo-terminal nobody has open, or a client gone: the bytes
        // are lost, as on a line with nothing at its end.
        if (s.kind == SerialKind::Tcp) {
            Hangup(s);
            return;
        }
        sent = s.held.size();
    }
    s.held.erase(s.held.begin(), s.held.begin() + static_cast<ptrdiff_t>(sent));
}
#endif

}  // namespace

bool HostSerialOpen(HostSerial& serial, const SerialTarget& target, std::string& message) {
    HostSerialClose(serial);
    bool opened = false;
    switch (target.kind) {
        case SerialKind::None:
            message = "no serial target given (pty, FILE or tcp:PORT)";
            break;
        case SerialKind::File:
            // Appended to: what earlier runs captured stays.
            serial.file = std::fopen(target.path.c_str(), "ab");
            if (serial.file) {
                serial.name = target.path;
                opened = true;
            } else {
                message = "serial output file " + target.path +
                          " cannot be opened: " + std::strerror(errno);
            }
            break;
#ifdef TAVRO_SERIAL_POSIX
        case SerialKind::Pty:
            opened = OpenPty(serial, message);
            break;
        case SerialKind::Tcp:
            opened = OpenTcp(serial, target.port, message);
            break;
#else
        case SerialKind::Pty:
        case SerialKind::Tcp:
            message = "pseudo-terminals and TCP ports are not available for the serial port here";
            break;
#endif
    }
    if (opened) serial.kind = target.kind;
    return opened;
}

void HostSerialClose(HostSerial& serial) {
#ifdef TAVRO_SERIAL_POSIX
    if (serial.fd >= 0) close(serial.fd);
    if (serial.listenFd >= 0) close(serial.listenFd);
#endif
    if (serial.file) std::fclose(serial.file);
    serial = HostSerial{};
}

size_t HostSerialWrite(HostSerial& serial, const uint8_t* data, size_t size) {
    if (serial.kind == SerialKind::None) return 0;
    if (serial.kind == SerialKind::File) {
        // Flushed at once: a crash loses nothing already sent.
        const size_t n = std::fwrite(data, 1, size, serial.file);
        std::fflush(serial.file);
        return n;
    }
#ifdef TAVRO_SERIAL_POSIX
    Accept(serial);
    if (serial.kind == SerialKind::Tcp && serial.fd < 0) {
        serial.dropped += size;  // no client: nobody listens on the line
        return size;
    }
    const size_t room = SerialHeldMax - std::min(serial.held.size(), SerialHeldMax);
    const size_t kept = std::min(size, room);
    serial.held.insert(serial.held.end(), data, data + kept);
    serial.dropped += size - kept;
    SendHeld(serial);
    return size;
#else
    return 0;
#endif
}

size_t HostSerialRead(HostSerial& serial, uint8_t* out, size_t size) {
#ifdef TAVRO_SERIAL_POSIX
    if (serial.kind != SerialKind::Pty && serial.kind != SerialKind::Tcp) return 0;
    Accept(serial);
    if (serial.fd < 0 || size == 0) return 0;
    SendHeld(serial);
    if (serial.fd < 0) return 0;
    for (;;) {
        const ssize_t n = read(serial.fd, out, size);
        if (n > 0) return static_cast<size_t>(n);
        if (n < 0 && errno == EINTR) continue;
        // End of the connection: the next client may come. A pseudo-terminal
        // that nobody holds open reads as an error (EIO): nothing came.
        if (n == 0) Hangup(serial);
        return 0;
    }
#else
    (void)out;
    (void)size;
    (void)serial;
    return 0;
#endif
}
