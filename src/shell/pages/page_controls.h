// Small helpers shared by the menu pages.
#pragma once

#include <cstdio>
#include <string>

#include "shell/dialog.h"

namespace page_controls {

inline Control Make(int id, ControlKind kind, const std::string& text, float x, float y,
                    float width, float height, int group = 0) {
    Control c;
    c.id = id;
    c.kind = kind;
    c.text = text;
    c.x = x;
    c.y = y;
    c.width = width;
    c.height = height;
    c.group = group;
    return c;
}

// A static label without an id.
inline Control Label(const std::string& text, float x, float y) {
    return Make(0, ControlKind::Label, text, x, y, 0, 0);
}

// The name after the last separator of a path ('/' or '\').
inline std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

inline bool EndsWithNoCase(const std::string& text, const char* suffix) {
    const size_t n = std::char_traits<char>::length(suffix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        const char a = text[text.size() - n + i];
        const char b = suffix[i];
        if ((a >= 'A' && a <= 'Z' ? a + 32 : a) != (b >= 'A' && b <= 'Z' ? b + 32 : b))
            return false;
    }
    return true;
}

// A disk image by its name: .st, .msa, .dim or .fdi in any letter case.
inline bool IsDiskImageName(const std::string& name) {
    return EndsWithNoCase(name, ".st") || EndsWithNoCase(name, ".msa") ||
           EndsWithNoCase(name, ".dim") || EndsWithNoCase(name, ".fdi");
}

template <typename... Args>
std::string Format(const char* format, Args... args) {
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

constexpr const char* VersionText = "Tavro v1.32";

}  // namespace page_controls
