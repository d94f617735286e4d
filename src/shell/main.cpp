// Program entry.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "shell/app.h"
#include "shell/boot_rom.h"
#include "shell/runner.h"

#ifndef TAVRO_VERSION
#define TAVRO_VERSION "0.0.0"
#endif

int main(int argc, char** argv) {
    PlatformStart(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Tavro %s\n", TAVRO_VERSION);
        return 0;
    }
    if (const int code = HandleBootRomOption(argc, argv); code >= 0) return code;

    RunnerOptions options;
    std::string error;
    if (!ParseRunnerOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "tavro: %s\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(ProgramHelp, stdout);
        return 0;
    }
    options.debug = options.debug || CommandLineHasDebug(argc, argv);
    // Without --headless the program opens its window and menu.
    return RunProgram(options);
}
