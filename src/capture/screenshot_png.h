// RGB565 pictures as 8-bit RGB PNG files (libpng), each channel widened by
// repeating its top bits, and read back the other way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// pitch: bytes from one row to the next. Written through a temporary file
// renamed over the target.
bool WritePng565(const std::string& path, const uint16_t* pixels, int32_t width, int32_t height,
                 int32_t pitch);
// Reads an 8-bit RGB or RGBA PNG into RGB565 (top bits of each channel).
bool ReadPng565(const std::string& path, std::vector<uint16_t>& pixels, int32_t& width,
                int32_t& height);
