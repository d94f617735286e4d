#include "chips/acsi_disk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// Opcodes answered.
enum : uint8_t {
    OpTestUnitReady = 0x00,
    OpRequestSense = 0x03,
    OpFormatUnit = 0x04,
    OpRead6 = 0x08,
    OpWrite6 = 0x0A,
    OpInquiry = 0x12,
    OpModeSense6 = 0x1A,
    OpReadCapacity = 0x25,
    OpRead10 = 0x28,
    OpWrite10 = 0x2A,
};
constexpr uint8_t ExtendedPrefix = 0x1F;

// Additional sense codes.
enum : uint8_t {
    AscWriteError = 0x0C,
    AscReadError = 0x11,
    AscInvalidOpcode = 0x20,
    AscBlockOutOfRange = 0x21,
    AscInvalidField = 0x24,
    AscLunNotSupported = 0x25,
    AscWriteProtected = 0x27,
};

bool Seek(std::FILE* f, uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(f, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// The command block's length from its opcode's group (the extended form).
uint8_t GroupLength(uint8_t opcode) {
    switch (opcode >> 5) {
        case 0:
            return 6;
        case 4:
            return 16;
        case 5:
            return 12;
        default:
            return 10;
    }
}

uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// The command ends: status phase with the interrupt raised.
void Finish(AcsiState& s, uint8_t status) {
    s.phase = AcsiPhase::Status;
    s.status = status;
    s.interrupt = true;
    s.dataLength = s.dataPosition = 0;
    s.blocksLeft = 0;
}

void Good(AcsiState& s) {
    s.sense[s.device] = AcsiSense{};
    Finish(s, AcsiStatusGood);
}

void Check(AcsiState& s, uint8_t key, uint8_t code, bool infoValid = false, uint32_t info = 0) {
    s.sense[s.device] = AcsiSense{key, code, 0, infoValid, infoValid ? info : 0};
    Finish(s, AcsiStatusCheck);
}

// Data prepared in the buffer, `allocation` bytes of it at most, goes to
// the machine; nothing to send ends the command at once.
void SendBuffer(AcsiState& s, size_t prepared, size_t allocation) {
    const size_t n = std::min({prepared, allocation, size_t{AcsiSectorBytes}});
    s.sense[s.device] = AcsiSense{};
    if (n == 0) {
        Finish(s, AcsiStatusGood);
        return;
    }
    s.phase = AcsiPhase::DataIn;
    s.dataLength = static_cast<uint16_t>(n);
    s.dataPosition = 0;
    s.blocksLeft = 0;
    s.interrupt = false;
}

void Inquiry(AcsiState& s, uint8_t lun) {
    uint8_t* d = s.buffer;
    std::memset(d, 0, 36);
    d[0] = lun == 0 ? 0x00 : 0x7F;  // direct-access device, or no unit at this LUN
    d[2] = 0x02;                    // SCSI-2
    d[3] = 0x02;                    // response data format
    d[4] = 31;                      // bytes after this one
    std::memcpy(d + 8, "TAVRO   ", 8);
    std::memcpy(d + 16, "ACSI DISK       ", 16);
    std::memcpy(d + 32, "1.0 ", 4);
    SendBuffer(s, 36, s.command[4]);
}

void RequestSense(AcsiState& s) {
    const AcsiSense& sense = s.sense[s.device];
    uint8_t* d = s.buffer;
    std::memset(d, 0, 18);
    d[0] =
        static_cast<uint8_t>(0x70 | (sense.infoValid ? 0x80 : 0));  // current error, fixed format
    d[2] = sense.key;
    PutBe32(d + 3, sense.info);
    d[7] = 10;  // bytes after this one
    d[12] = sense.code;
    d[13] = sense.qualifier;
    // An allocation length of 0 asks for the 4 bytes of the old form.
    const size_t allocation = s.command[4] ? s.command[4] : 4;
    SendBuffer(s, 18, allocation);  // clears the sense data, as reading it does
}

void ModeSense(AcsiState& s, const AcsiImage& image) {
    const bool noDescriptor = s.command[1] & 0x08;
    const uint8_t page = s.command[2] & 0x3F;
    if (page != 0x00 && page != 0x03 && page != 0x04 && page != 0x3F) {
        Check(s, AcsiSenseIllegalRequest, AscInvalidField);
        return;
    }
    uint8_t* d = s.buffer;
    std::memset(d, 0, 4 + 8 + 24 + 24);
    size_t n = 4;
    d[2] = image.readOnly ? 0x80 : 0x00;  // write protected
    if (!noDescriptor) {
        d[3] = 8;
        const uint32_t blocks = std::min<uint32_t>(image.blocks, 0xFFFFFF);
        PutBe32(d + 4, blocks);  // density code 0, then the 24-bit block count
        PutBe32(d + 8, AcsiSectorBytes);
        n += 8;
    }
    // A made-up geometry of 16 heads and 63 sectors per track.
    const uint32_t heads = 16, sectorsPerTrack = 63;
    const uint32_t cylinders =
        (image.blocks + heads * sectorsPerTrack - 1) / (heads * sectorsPerTrack);
    if (page == 0x03 || page == 0x3F) {
        uint8_t* p = d + n;
        p[0] = 0x03;
        p[1] = 22;
        p[2] = static_cast<uint8_t>(heads >> 8);  // tracks per zone
        p[3] = static_cast<uint8_t>(heads);
        p[10] = static_cast<uint8_t>(sectorsPerTrack >> 8);
        p[11] = static_cast<uint8_t>(sectorsPerTrack);
        p[12] = static_cast<uint8_t>(AcsiSectorBytes >> 8);
        p[13] = static_cast<uint8_t>(AcsiSectorBytes & 0xFF);
        p[20] = 0x40;  // hard-sectored
        n += 24;
    }
    if (page == 0x04 || page == 0x3F) {
        uint8_t* p = d + n;
        p[0] = 0x04;
        p[1] = 22;
        p[2] = static_cast<uint8_t>(cylinders >> 16);
        p[3] = static_cast<uint8_t>(cylinders >> 8);
        p[4] = static_cast<uint8_t>(cylinders);
        p[5] = static_cast<uint8_t>(heads);
        n += 24;
    }
    d[0] = static_cast<uint8_t>(n - 1);  // mode data length: the bytes after it
    SendBuffer(s, n, s.command[4]);
}

void ReadCapacity(AcsiState& s, const AcsiImage& image) {
    const bool pmi = s.command[8] & 0x01;
    if (!pmi && Be32(s.command + 2) != 0) {
        Check(s, AcsiSenseIllegalRequest, AscInvalidField);
        return;
    }
    PutBe32(s.buffer, image.blocks - 1);
    PutBe32(s.buffer + 4, AcsiSectorBytes);
    SendBuffer(s, 8, 8);
}

// READ or WRITE of `count` blocks from `block`.
void Transfer(AcsiState& s, const AcsiImage& image, bool write, uint32_t block, uint32_t count) {
    if (static_cast<uint64_t>(block) + count > image.blocks) {
        Check(s, AcsiSenseIllegalRequest, AscBlockOutOfRange, true, block);
        return;
    }
    if (write && image.readOnly) {
        Check(s, AcsiSenseDataProtect, AscWriteProtected);
        return;
    }
    if (count == 0) {
        Good(s);
        return;
    }
    s.sense[s.device] = AcsiSense{};
    s.phase = write ? AcsiPhase::DataOut : AcsiPhase::DataIn;
    s.block = block;
    s.blocksLeft = count;
    s.dataLength = s.dataPosition = 0;
    s.interrupt = false;
}

void Execute(AcsiState& s, AcsiImages& images) {
    const AcsiImage& image = images[s.device];
    const uint8_t* c = s.command;
    const uint8_t opcode = c[0];
    const uint8_t lun = c[1] >> 5;
    if (opcode == OpInquiry) {
        Inquiry(s, lun);
        return;
    }
    if (opcode == OpRequestSense) {
        RequestSense(s);
        return;
    }
    if (lun != 0) {
        Check(s, AcsiSenseIllegalRequest, AscLunNotSupported);
        return;
    }
    switch (opcode) {
        case OpTestUnitReady:
            Good(s);
            break;
        case OpFormatUnit:
            // The image keeps its data: a format only has to succeed.
            if (image.readOnly) Check(s, AcsiSenseDataProtect, AscWriteProtected);
            else Good(s);
            break;
        case OpRead6:
        case OpWrite6: {
            const uint32_t block = static_cast<uint32_t>(c[1] & 0x1F) << 16 | c[2] << 8 | c[3];
            const uint32_t count = c[4] ? c[4] : 256;
            Transfer(s, image, opcode == OpWrite6, block, count);
            break;
        }
        case OpRead10:
        case OpWrite10:
            Transfer(s, image, opcode == OpWrite10, Be32(c + 2),
                     static_cast<uint32_t>(c[7]) << 8 | c[8]);
            break;
        case OpModeSense6:
            ModeSense(s, image);
            break;
        case OpReadCapacity:
            ReadCapacity(s, image);
            break;
        default:
            Check(s, AcsiSenseIllegalRequest, AscInvalidOpcode);
            break;
    }
}

// Loads the next block of a read into the buffer; false on a read error
// (the command then ends with it).
bool LoadBlock(AcsiState& s, AcsiImage& image) {
    const uint32_t block = s.block;
    if (!image.file || !Seek(image.file, uint64_t{block} * AcsiSectorBytes) ||
        std::fread(s.buffer, 1, AcsiSectorBytes, image.file) != AcsiSectorBytes) {
        Check(s, AcsiSenseMediumError, AscReadError, true, block);
        return false;
    }
    ++s.block;
    --s.blocksLeft;
    s.dataLength = AcsiSectorBytes;
    s.dataPosition = 0;
    return true;
}

// Writes the full buffer as the next block of a write.
bool StoreBlock(AcsiState& s, AcsiImage& image) {
    const uint32_t block = s.block;
    if (!image.file || !Seek(image.file, uint64_t{block} * AcsiSectorBytes) ||
        std::fwrite(s.buffer, 1, AcsiSectorBytes, image.file) != AcsiSectorBytes) {
        if (image.file) std::fflush(image.file);
        Check(s, AcsiSenseMediumError, AscWriteError, true, block);
        return false;
    }
    ++s.block;
    --s.blocksLeft;
    s.dataLength = s.dataPosition = 0;
    return true;
}

}  // namespace

AcsiAttachResult AcsiAttach(AcsiImages& images, int device, const std::string& path) {
    AcsiAttachResult result;
    if (device < 0 || device >= AcsiDevices) {
        result.message = "ACSI device " + std::to_string(device) + " does not exist (0 to 7)";
        return result;
    }
    AcsiDetach(images, device);
    const std::string name = "ACSI " + std::to_string(device) + ": " + path;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) {
        result.message =
            name + (std::filesystem::exists(status) ? " is not a file" : " does not exist");
        return result;
    }
    const uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        result.message = name + " cannot be read: " + ec.message();
        return result;
    }
    if (size == 0) {
        result.message = name + " is empty";
        return result;
    }
    if (size % AcsiSectorBytes != 0) {
        result.message =
            name + " is " + std::to_string(size) + " bytes, not a whole number of 512-byte sectors";
        return result;
    }
    if (size / AcsiSectorBytes > 0xFFFFFFFFull) {
        result.message = name + " is larger than the disk commands can reach (2 TiB)";
        return result;
    }
    // A file nobody may write is write-protected, even for a user whom the
    // system would let write it.
    using std::filesystem::perms;
    const bool writable =
        (status.permissions() & (perms::owner_write | perms::group_write | perms::others_write)) !=
        perms::none;
    std::FILE* f = writable ? std::fopen(path.c_str(), "r+b") : nullptr;
    bool readOnly = false;
    if (!f) {
        const int openError = errno;
        f = std::fopen(path.c_str(), "rb");
        if (!f) {
            result.message = name + " cannot be opened: " + std::strerror(errno);
            return result;
        }
        readOnly = true;
        result.message = name + " is read-only: the disk is write-protected" +
                         (writable ? std::string(" (") + std::strerror(openError) + ")" : "");
    }
    AcsiImage& image = images[device];
    image.file = f;
    image.path = path;
    image.blocks = static_cast<uint32_t>(size / AcsiSectorBytes);
    image.readOnly = readOnly;
    result.attached = true;
    return result;
}

void AcsiDetach(AcsiImages& images, int device) {
    if (device < 0 || device >= AcsiDevices) return;
    AcsiImage& image = images[device];
    if (image.file) std::fclose(image.file);
    image = AcsiImage{};
}

void AcsiDetachAll(AcsiImages& images) {
    for (int i = 0; i < AcsiDevices; ++i) AcsiDetach(images, i);
}

void AcsiReset(AcsiState& s) { s = AcsiState{}; }

void AcsiCommandByte(AcsiState& s, AcsiImages& images, uint8_t byte, bool a1) {
    if (!a1) {
        // A new command: whatever was in progress is dropped.
        const uint8_t device = byte >> 5;
        s.phase = AcsiPhase::Idle;
        s.interrupt = false;
        s.dataLength = s.dataPosition = 0;
        s.blocksLeft = 0;
        if (!images[device].file) return;  // nobody answers
        s.device = device;
        s.phase = AcsiPhase::Command;
        s.extended = (byte & 0x1F) == ExtendedPrefix;
        std::memset(s.command, 0, sizeof s.command);
        if (s.extended) {
            s.received = 0;
            s.length = 0;
        } else {
            s.command[0] = byte & 0x1F;
            s.received = 1;
            s.length = 6;
        }
        s.interrupt = true;  // asks for the next byte
        return;
    }
    if (s.phase != AcsiPhase::Command) return;
    s.interrupt = false;
    if (s.length == 0) s.length = GroupLength(byte);
    s.command[s.received++] = byte;
    if (s.received < s.length) {
        s.interrupt = true;
        return;
    }
    Execute(s, images);
}

size_t AcsiReadData(AcsiState& s, AcsiImages& images, uint8_t* out, size_t size) {
    size_t done = 0;
    while (done < size && s.phase == AcsiPhase::DataIn) {
        if (s.dataPosition == s.dataLength && !LoadBlock(s, images[s.device])) break;
        const size_t n = std::min<size_t>(size - done, s.dataLength - s.dataPosition);
        std::memcpy(out + done, s.buffer + s.dataPosition, n);
        s.dataPosition = static_cast<uint16_t>(s.dataPosition + n);
        done += n;
        if (s.dataPosition == s.dataLength && s.blocksLeft == 0) Finish(s, AcsiStatusGood);
    }
    return done;
}

size_t AcsiWriteData(AcsiState& s, AcsiImages& images, const uint8_t* in, size_t size) {
    AcsiImage& image = images[s.device];
    size_t done = 0;
    while (done < size && s.phase == AcsiPhase::DataOut) {
        const size_t n = std::min<size_t>(size - done, AcsiSectorBytes - s.dataLength);
        std::memcpy(s.buffer + s.dataLength, in + done, n);
        s.dataLength = static_cast<uint16_t>(s.dataLength + n);
        done += n;
        if (s.dataLength < AcsiSectorBytes || !StoreBlock(s, image)) continue;
        if (s.blocksLeft == 0) {
            // The command's writes reach the file before it reports success.
            if (std::fflush(image.file) != 0)
                Check(s, AcsiSenseMediumError, AscWriteError, true, s.block - 1);
            else Finish(s, AcsiStatusGood);
        }
    }
    return done;
}

uint8_t AcsiReadStatus(AcsiState& s) {
    if (s.phase == AcsiPhase::Status) {
        s.phase = AcsiPhase::Idle;
        s.interrupt = false;
    }
    return s.status;
}
