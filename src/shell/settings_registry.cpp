// The settings' registry store (Windows): the key "SOFTWARE\Tavro" with one
// subkey per section, integers as 32-bit number values, texts as string
// values. Names are matched without regard to case by the registry itself.
#include <windows.h>

#include <cstdio>
#include <string>

#include "shell/settings.h"

namespace {

// Both handles are shared by all functions below. A null section makes reads return the default
// and writes do nothing, so callers need not test for a failed open.
HKEY root = nullptr;     // the program's key, null when it cannot be opened
HKEY section = nullptr;  // the open section's subkey
// Kept for the message in WrongType, as a handle does not give its name.
std::string rootName, sectionName;

// The first call measures, the second converts. The length -1 makes both include the terminating
// zero, which the last resize drops: "ROMS" needs 5 characters and ends with 4.
std::wstring Wide(const std::string& s) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
    w.resize(static_cast<size_t>(n - 1));
    return w;
}

// The counterpart of Wide, measured and trimmed the same way.
std::string Utf8(const std::wstring& w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
    s.resize(static_cast<size_t>(n - 1));
    return s;
}

// Clearing the handle makes a second close harmless and marks the key as not open.
void CloseKey(HKEY& key) {
    if (key) RegCloseKey(key);
    key = nullptr;
}

// Creates the key when it is missing, also when called for loading. Handles left from an earlier
// open are closed first, or they would leak.
bool RegistryOpen(const std::string& location) {
    CloseKey(section);
    CloseKey(root);
    const LSTATUS status =
        RegCreateKeyExW(HKEY_CURRENT_USER, Wide(location).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &root, nullptr);
    if (status != ERROR_SUCCESS) root = nullptr;
    rootName = location;
    return root != nullptr;
}

void RegistryClose() {
    CloseKey(section);
    CloseKey(root);
}

void RegistryOpenSection(const std::string& name, bool forWriting) {
    CloseKey(section);
    if (!root) return;
    const std::wstring wide = Wide(name);
    // Writing creates a missing subkey; reading does not, and leaves section null. An existing
    // subkey is opened with its values in place, so values not written again remain.
    const LSTATUS status =
        forWriting ? RegCreateKeyExW(root, wide.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_READ | KEY_WRITE, nullptr, &section, nullptr)
                   : RegOpenKeyExW(root, wide.c_str(), 0, KEY_READ, &section);
    if (status != ERROR_SUCCESS) section = nullptr;
    sectionName = name;
}

// A value that is there with a type the setting cannot take: said, and the
// default used (the next save writes it with its right type).
void WrongType(const std::string& name, const char* expected) {
    std::fprintf(stderr,
                 "The registry value HKEY_CURRENT_USER\\%s\\%s\\%s is not %s; "
                 "Tavro uses its default.\n",
                 rootName.c_str(), sectionName.c_str(), name.c_str(), expected);
}

void RegistryCloseSection() { CloseKey(section); }

int RegistryReadInt(const std::string& name, int defaultValue) {
    if (!section) return defaultValue;
    DWORD type = 0, value = 0, size = sizeof value;
    const LSTATUS status = RegQueryValueExW(section, Wide(name).c_str(), nullptr, &type,
                                            reinterpret_cast<BYTE*>(&value), &size);
    // ERROR_MORE_DATA means the value exists but is longer than four bytes. It goes on to the type
    // check, so that it is reported and not taken for missing.
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) return defaultValue;  // not there
    // Both tests are needed: the text "1" with its zero also fills exactly four bytes, and only
    // its type tells it from a number.
    if (type != REG_DWORD || size != sizeof value) {
        WrongType(name, "a number (REG_DWORD)");
        return defaultValue;
    }
    // Negative numbers survive the trip through the unsigned type: -1 is stored as 0xFFFFFFFF and
    // comes back as -1.
    return static_cast<int>(value);
}

std::string RegistryReadText(const std::string& name, size_t capacity,
                             const std::string& defaultValue) {
    if (!section) return defaultValue;
    const std::wstring wide = Wide(name);
    DWORD type = 0, size = 0;
    // Asks for type and size alone; the data follows in a second query once the buffer is big
    // enough.
    if (RegQueryValueExW(section, wide.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return defaultValue;
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        WrongType(name, "a text (REG_SZ)");
        return defaultValue;
    }
    // The size is in bytes. The extra character guarantees a terminating zero, which a stored
    // registry string may lack.
    std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
    // If the value has grown beyond the buffer since the first query, this fails and the default
    // is used.
    if (RegQueryValueExW(section, wide.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS)
        return defaultValue;
    // Cuts at the first zero: "A:" is stored in 6 bytes, gets a buffer of 4 characters and ends
    // with 2.
    buffer.resize(wcsnlen(buffer.c_str(), size / sizeof(wchar_t)));
    std::string text = Utf8(buffer);
    // The limit applies to UTF-8 bytes, as in IniReadText.
    if (capacity > 0 && text.size() > capacity - 1) text.resize(capacity - 1);
    return text;
}

void RegistryWriteInt(const std::string& name, int value) {
    if (!section) return;
    const DWORD v = static_cast<DWORD>(value);
    RegSetValueExW(section, Wide(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v),
                   sizeof v);
}

void RegistryWriteText(const std::string& name, const std::string& text) {
    if (!section) return;
    const std::wstring wide = Wide(text);
    // The terminating zero is part of the value.
    RegSetValueExW(section, Wide(name).c_str(), 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(wide.c_str()),
                   static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

// Filled by position, in the order of the SettingsStore members.
const SettingsStore Registry = {RegistryOpen,         RegistryClose,    RegistryOpenSection,
                                RegistryCloseSection, RegistryReadInt,  RegistryReadText,
                                RegistryWriteInt,     RegistryWriteText};

}  // namespace

// Not null even when the key cannot be opened; that shows only in the result of open.
const SettingsStore* SettingsRegistry() { return &Registry; }
