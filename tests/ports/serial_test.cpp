// The host ends of the serial and printer ports: target strings, a real
// pseudo-terminal and a loopback TCP connection both ways, files written as
// the bytes come, and targets that refuse.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "host/host_printer.h"
#include "host/host_serial.h"
#include "test_bytes.h"

namespace fs = std::filesystem;

namespace {

std::string Text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Reads from the port until `want` bytes came or `wait` went by.
std::string ReadPort(HostSerial& s, size_t want,
                     std::chrono::milliseconds wait = std::chrono::milliseconds(1000)) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + wait;
    while (got.size() < want && std::chrono::steady_clock::now() < end) {
        uint8_t buffer[64];
        const size_t n = HostSerialRead(s, buffer, sizeof buffer);
        got.append(reinterpret_cast<char*>(buffer), n);
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return got;
}

// Reads from a descriptor until `want` bytes came or a second went by.
std::string ReadFd(int fd, size_t want) {
    std::string got;
    while (got.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) break;
        char buffer[64];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

void WritePort(HostSerial& s, const std::string& text) {
    EXPECT_EQ(HostSerialWrite(s, reinterpret_cast<const uint8_t*>(text.data()), text.size()),
              text.size());
}

int Connect(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

uint16_t PortOf(const HostSerial& s) {
    return static_cast<uint16_t>(std::stoi(s.name.substr(s.name.find(':') + 1)));
}

class PortsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tavro-ports-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        HostSerialClose(serial);
        HostPrinterClose(printer);
        fs::remove_all(dir);
    }
    fs::path dir;
    HostSerial serial;
    HostPrinter printer;
};

TEST(SerialTarget, Parsing) {
    struct Case {
        const char* text;
        bool ok;
        SerialKind kind;
        uint16_t port;
        const char* path;
    } cases[] = {
        {"pty", true, SerialKind::Pty, 0, ""},
        {"tcp:2323", true, SerialKind::Tcp, 2323, ""},
        {"tcp:65535", true, SerialKind::Tcp, 65535, ""},
        {"tcp:65536", false, SerialKind::None, 0, ""},
        {"tcp:", false, SerialKind::None, 0, ""},
        {"tcp:23x", false, SerialKind::None, 0, ""},
        {"tcp:-1", false, SerialKind::None, 0, ""},
        {"", false, SerialKind::None, 0, ""},
        {"serial.txt", true, SerialKind::File, 0, "serial.txt"},
        {"/tmp/tcp:1", true, SerialKind::File, 0, "/tmp/tcp:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SerialTarget t;
        std::string message;
        EXPECT_EQ(SerialParseTarget(c.text, t, message), c.ok);
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.port, c.port);
        EXPECT_EQ(t.path, c.path);
        EXPECT_EQ(message.empty(), c.ok) << message;
    }
}

TEST_F(PortsTest, PseudoTerminalBothWays) {
    std::string message;
    ASSERT_TRUE(HostSerialOpen(serial, {SerialKind::Pty, "", 0}, message)) << message;
    ASSERT_EQ(serial.name.rfind("/dev/pts/", 0), 0u) << serial.name;
    // Written before anyone opens the terminal: held by it, not lost.
    WritePort(serial, "early\n");
    const int other = open(serial.name.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0) << serial.name;
    EXPECT_EQ(ReadFd(other, 6), "early\n");
    // Raw both ways: no echo, no line-end translation, no line buffering.
    WritePort(serial, "AT\r\x03\x7F");
    EXPECT_EQ(ReadFd(other, 5), "AT\r\x03\x7F");
    ASSERT_EQ(write(other, "OK\r\n\x11", 5), 5);
    EXPECT_EQ(ReadPort(serial, 5), "OK\r\n\x11");
    EXPECT_EQ(ReadPort(serial, 1, std::chrono::milliseconds(100)), "")
        << "the ST's own bytes came back";
    // The other side goes away: reads give nothing, writes do not fail.
    close(other);
    EXPECT_EQ(ReadPort(serial, 1, std::chrono::milliseconds(100)), "");
    WritePort(serial, "gone");
}

TEST_F(PortsTest, TcpBothWaysAndTheNextClient) {
    std::string message;
    ASSERT_TRUE(HostSerialOpen(serial, {SerialKind::Tcp, "", 0}, message)) << message;
    ASSERT_EQ(serial.name.rfind("127.0.0.1:", 0), 0u) << serial.name;
    // Nobody connected: the line's bytes go nowhere.
    WritePort(serial, "unheard");
    EXPECT_EQ(serial.dropped, 7u);
    for (int client = 0; client < 2; ++client) {
        SCOPED_TRACE(client);
        const int fd = Connect(PortOf(serial));
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, "ATDT\r", 5, 0), 5);
        EXPECT_EQ(ReadPort(serial, 5), "ATDT\r");
        WritePort(serial, "CONNECT 9600\r\n");
        EXPECT_EQ(ReadFd(fd, 14), "CONNECT 9600\r\n");
        close(fd);
        EXPECT_EQ(ReadPort(serial, 1, std::chrono::milliseconds(100)), "");  // sees the hang-up
        EXPECT_LT(serial.fd, 0);
    }
    // A port in use refuses, with a message; the first one keeps working.
    HostSerial second;
    EXPECT_FALSE(HostSerialOpen(second, {SerialKind::Tcp, "", PortOf(serial)}, message));
    EXPECT_NE(message.find("cannot be opened"), std::string::npos) << message;
    EXPECT_FALSE(HostSerialIsOpen(second));
    EXPECT_EQ(HostSerialWrite(second, reinterpret_cast<const uint8_t*>("x"), 1), 0u);
}

TEST_F(PortsTest, SlowTcpClientHoldsThenDrops) {
    std::string message;
    ASSERT_TRUE(HostSerialOpen(serial, {SerialKind::Tcp, "", 0}, message)) << message;
    const int fd = Connect(PortOf(serial));
    ASSERT_GE(fd, 0);
    ReadPort(serial, 1, std::chrono::milliseconds(50));  // takes the client
    // Far more than the socket buffers hold: the rest is held up to the
    // limit, and what is beyond it dropped, without waiting.
    const std::vector<uint8_t> lots(16 << 20, 'x');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HostSerialWrite(serial, lots.data(), lots.size()), lots.size());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_LE(serial.held.size(), SerialHeldMax);
    EXPECT_GT(serial.dropped, 0u);
    close(fd);
}

TEST_F(PortsTest, FilesTakeBytesAsTheyCome) {
    std::string message;
    const fs::path out = dir / "serial.txt";
    {
        std::FILE* f = std::fopen(out.c_str(), "wb");
        std::fputs("before\n", f);
        std::fclose(f);
    }
    ASSERT_TRUE(HostSerialOpen(serial, {SerialKind::File, out.string(), 0}, message)) << message;
    WritePort(serial, "line one\r\n");
    EXPECT_EQ(Text(ReadFileBytes(out)), "before\nline one\r\n");
    uint8_t b;
    EXPECT_EQ(HostSerialRead(serial, &b, 1), 0u);

    const fs::path page = dir / "printer.prn";
    ASSERT_TRUE(HostPrinterOpen(printer, page.string(), message)) << message;
    const std::string text = "\x1B@Page 1\r\n\f";
    for (size_t i = 0; i < text.size(); ++i) {
        ASSERT_TRUE(HostPrinterWrite(printer, static_cast<uint8_t>(text[i]), message));
        EXPECT_EQ(Text(ReadFileBytes(page)), text.substr(0, i + 1));
    }
}

TEST_F(PortsTest, RefusingTargets) {
    std::string message;
    const std::string missing = (dir / "no" / "out.txt").string();
    EXPECT_FALSE(HostSerialOpen(serial, {SerialKind::File, missing, 0}, message));
    EXPECT_NE(message.find(missing), std::string::npos) << message;
    EXPECT_FALSE(HostSerialIsOpen(serial));
    message.clear();
    EXPECT_FALSE(HostPrinterOpen(printer, missing, message));
    EXPECT_NE(message.find(missing), std::string::npos) << message;
    EXPECT_FALSE(HostPrinterWrite(printer, 'x', message));
    // A file that fills up: one message, then the printer takes nothing.
    if (fs::exists("/dev/full")) {
        ASSERT_TRUE(HostPrinterOpen(printer, "/dev/full", message)) << message;
        message.clear();
        EXPECT_FALSE(HostPrinterWrite(printer, 'x', message));
        EXPECT_NE(message.find("cannot be written"), std::string::npos) << message;
        message.clear();
        EXPECT_FALSE(HostPrinterWrite(printer, 'y', message));
        EXPECT_TRUE(message.empty()) << message;
    }
}

}  // namespace
