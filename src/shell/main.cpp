// Program entry. The emulated machine is assembled here as its parts arrive.
#include <cstdio>
#include <cstring>

#ifndef TAVRO_VERSION
#define TAVRO_VERSION "0.0.0"
#endif

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Tavro %s\n", TAVRO_VERSION);
        return 0;
    }
    std::printf("Tavro %s: the emulated machine is not built yet; only the 68000 core exists.\n",
                TAVRO_VERSION);
    return 0;
}
