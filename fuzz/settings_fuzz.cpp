// The settings file: loaded (with the ROM list it names) and saved again.
#include "board/rom_list.h"
#include "fuzz/fuzz_support.h"
#include "shell/settings.h"
#include "snapshot/slots.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetProgramFolder(fuzz::Folder().string());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::PutInput("Tavro.ini", data, size);
    RomListClear();
    settings = Settings{};
    LoadSettings();
    SaveSettings();
    return 0;
}
