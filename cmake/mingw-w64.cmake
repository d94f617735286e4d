# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads).
# The libraries built for Windows live in TAVRO_WINDOWS_PREFIX (given by
# scripts/windows.sh); nothing is looked up in the build machine's own folders.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TAVRO_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAVRO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVRO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVRO_MINGW}-windres)
set(CMAKE_AR ${TAVRO_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${TAVRO_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

if(DEFINED ENV{TAVRO_WINDOWS_PREFIX})
  set(TAVRO_WINDOWS_PREFIX $ENV{TAVRO_WINDOWS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${TAVRO_MINGW} ${TAVRO_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One executable with no runtime DLLs beside it: the C++ runtime and the
# threads library are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Programs built here run at build and test time through Wine.
find_program(TAVRO_WINE NAMES wine wine64)
if(TAVRO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVRO_WINE})
endif()
