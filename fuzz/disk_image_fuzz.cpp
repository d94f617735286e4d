// Disk images in plain sector dumps, MSA and DIM: identification, loading,
// sector reads and writes, Write Track and the write-back.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::DiskMachine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ExerciseDiskImage(fuzz::PutInput("disk.img", data, size));
    return 0;
}
