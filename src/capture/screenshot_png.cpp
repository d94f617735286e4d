#include "capture/screenshot_png.h"

#include <png.h>

#include "capture/screenshot.h"
#include "video/renderer.h"

#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

void Widen(uint16_t p, png_byte* rgb) {
    const uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
    rgb[0] = static_cast<png_byte>(r << 3 | r >> 2);
    rgb[1] = static_cast<png_byte>(g << 2 | g >> 4);
    rgb[2] = static_cast<png_byte>(b << 3 | b >> 2);
}

bool WriteFile(std::FILE* f, const uint16_t* pixels, int32_t width, int32_t height, int32_t pitch) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const auto* bytes = reinterpret_cast<const uint8_t*>(pixels);
    for (int32_t y = 0; y < height; ++y) {
        const auto* line =
            reinterpret_cast<const uint16_t*>(bytes + static_cast<size_t>(y) * pitch);
        for (int32_t x = 0; x < width; ++x) Widen(line[x], &row[3 * static_cast<size_t>(x)]);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WritePng565(const std::string& path, const uint16_t* pixels, int32_t width, int32_t height,
                 int32_t pitch) {
    return WriteThroughTemporary(
        path, [&](std::FILE* f) { return WriteFile(f, pixels, width, height, pitch); });
}

bool ReadPng565(const std::string& path, std::vector<uint16_t>& pixels, int32_t& width,
                int32_t& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    width = static_cast<int32_t>(image.width);
    height = static_cast<int32_t>(image.height);
    pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const png_byte* p = &rgb[3 * i];
        pixels[i] = static_cast<uint16_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3));
    }
    return true;
}

bool SaveScreenshotPng(std::string& path) {
    path = NextScreenshotPath("png");
    std::vector<uint16_t> picture;
    return CopyShownPicture(picture) &&
           WritePng565(path, picture.data(), PictureWidth, ScreenRows, PictureWidth * 2);
}
