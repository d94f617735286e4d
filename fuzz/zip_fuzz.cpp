// Zip archives: every member opened and read to its end (Deflate, sizes,
// CRC), seeks back, and a member opened by name as a disk image.
#include <vector>

#include "board/machine_setup.h"
#include "floppy/image_stream.h"
#include "fuzz/fuzz_support.h"
#include "shell/settings.h"

namespace {

void ReadToEnd(ImageStream* s) {
    uint8_t buffer[4096];
    while (StreamRead(buffer, 1, sizeof buffer, s) > 0) {
    }
    StreamTell(s);
    StreamSeek(s, 0, 0);
    StreamRead(buffer, 1, 600, s);
    StreamSeek(s, -100, 2);
    StreamRead(buffer, 1, sizeof buffer, s);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!BuildMachine(MachineConfig{})) std::abort();
    settings = Settings{};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::PutInput("disk.zip", data, size);
    if (ImageStream* s = ArchiveOpen(path.c_str())) {
        for (int member = 0; member < 64; ++member) {
            ArchiveEntryName(s);
            StreamIsArchiveMember(s);
            ReadToEnd(s);
            if (ArchiveNextEntry(s) != 0) break;
        }
        StreamClose(s);
    }
    const std::string member = path + "/disk.st";
    if (ImageStream* s = OpenImageFile(member.c_str())) {
        ReadToEnd(s);
        StreamClose(s);
    }
    DiskImageInfo info{};
    IdentifyImage(member.c_str(), info);
    if (InsertImage(member.c_str())) ReadSector(0, 0, 1);
    EjectImage();
    return 0;
}
