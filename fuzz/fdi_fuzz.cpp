// FDI images: the input follows the format's 25-byte signature, so that
// every execution reaches the FDI decoder; then the disk image exercise.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::DiskMachine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char signature[] = "Formatted Disk Image file";
    fuzz::ExerciseDiskImage(
        fuzz::PutInput("disk.fdi", data, size, signature, sizeof signature - 1));
    return 0;
}
