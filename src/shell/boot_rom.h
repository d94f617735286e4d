// The built-in boot ROM the program carries, and writing it out as an image
// file (the default TOS image of a new run folder).
#pragma once

#include <span>
#include <string>

// The 192 KB image, in file order.
std::span<const unsigned char> BootRomBytes();

// Writes the image to `path` through a temporary file in the same folder that
// is then renamed over it, so a failed write leaves an existing file whole.
// On failure returns false with the reason in `error`.
bool WriteBootRom(const std::string& path, std::string& error);

// The option `--write-boot-rom FILE` as the first arguments: writes the image
// and returns the exit code (0 written; 1 write failed or FILE missing, with a
// message on stderr). Returns -1 when the arguments are something else.
int HandleBootRomOption(int argc, char** argv);
