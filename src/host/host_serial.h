// The host's end of the ST's serial port: a pseudo-terminal other programs
// open by its name, a file that receives what the ST sends, or a TCP port
// on 127.0.0.1 that one client at a time connects to. Both directions where
// the target has two (the file has only the ST's output); nothing here ever
// waits: writes that the other side cannot take yet are held, up to a
// limit, and reads give what has arrived.
//
// Pseudo-terminals and TCP need a POSIX system; elsewhere only files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum class SerialKind : uint8_t { None, Pty, File, Tcp };

// What a target string names: "pty", "tcp:PORT" (1-65535; 0 takes any free
// port) or else a file's path.
struct SerialTarget {
    SerialKind kind = SerialKind::None;
    std::string path;
    uint16_t port = 0;
};

// Bytes held for a slow reader before further ones are dropped, as a line
// without flow control drops them.
constexpr size_t SerialHeldMax = 65536;

struct HostSerial {
    SerialKind kind = SerialKind::None;
    int fd = -1;        // pseudo-terminal master, or the connected client
    int listenFd = -1;  // the TCP listening socket
    std::FILE* file = nullptr;
    std::string name;           // the pseudo-terminal's path, the file, "127.0.0.1:PORT"
    std::vector<uint8_t> held;  // written, not yet taken by the other side
    size_t dropped = 0;         // bytes dropped since the open
};

// False with the reason in `message` for a string that names no target.
bool SerialParseTarget(const std::string& text, SerialTarget& target, std::string& message);

// Opens the target; false with the reason in `message` (the port then stays
// closed and every call on it does nothing).
bool HostSerialOpen(HostSerial& serial, const SerialTarget& target, std::string& message);
void HostSerialClose(HostSerial& serial);
inline bool HostSerialIsOpen(const HostSerial& serial) { return serial.kind != SerialKind::None; }

// Bytes from the ST; returns how many were taken (sent or held).
size_t HostSerialWrite(HostSerial& serial, const uint8_t* data, size_t size);
// Bytes towards the ST that have arrived, up to `size`.
size_t HostSerialRead(HostSerial& serial, uint8_t* out, size_t size);
