/*
 * Maps host file names to unique 8.3 names and turns a TOS path into a host path. The folder
 * listing is the one place where names are assigned, and path resolution compares each part of a
 * path with those assigned names, not with the host's own spelling. Nothing is cached between
 * calls: each folder on a path is listed afresh, so the assignment has to come out the same
 * whenever the folder holds the same entries.
 */
#include "hostdrive/host_names.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Characters a TOS file name may hold besides letters and digits.
bool IsTosNameChar(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '-':
        case '@':
        case '^':
        case '_':
        case '`':
        case '{':
        case '}':
        case '~':
            return true;
        default:
            return false;
    }
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperCase(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = Upper(c);
    return out;
}

// Name part and extension at the last dot (a leading dot starts no extension).
void SplitName(const std::string& name, std::string& base, std::string& ext) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        base = name;
        ext.clear();
    } else {
        base = name.substr(0, dot);
        ext = name.substr(dot + 1);
    }
}

// Name part and extension of a TOS name or pattern: GEMDOS splits at the
// first dot.
void SplitAtFirstDot(const std::string& name, std::string& base, std::string& ext) {
    const size_t dot = name.find('.');
    base = name.substr(0, dot);
    ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Unsuitable characters are dropped, not replaced, and the limit counts only those kept: "my file"
// with a limit of 4 gives "MYFI".
std::string KeepTosChars(const std::string& s, size_t limit) {
    std::string out;
    for (char c : s) {
        c = Upper(c);
        if (IsTosNameChar(c) && out.size() < limit) out += c;
    }
    return out;
}

// 32-bit FNV-1a, with unsigned overflow as part of the method. Salt 0 leaves the usual start
// value, and another salt gives the same name a different hash. A change here would change the
// shortened names that programs see.
uint32_t NameHash(const std::string& s, uint32_t salt) {
    uint32_t h = 2166136261u ^ (salt * 0x9E3779B9u);
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// The prefix of the drive's temporary files, never shown to TOS.
constexpr const char* TempPrefix = ".tavro-";

}  // namespace

// True when upper-casing alone makes the name usable; 12 is 8 + dot + 3. "README." is refused
// although its parts fit, because padded it would equal "README".
bool FitsTosName(const std::string& name) {
    if (name.empty() || name.size() > 12 || name[0] == '.') return false;
    if (std::count(name.begin(), name.end(), '.') > 1) return false;
    std::string base, ext;
    SplitName(name, base, ext);
    const bool hasDot = name.find('.') != std::string::npos;
    if (base.empty() || base.size() > 8 || ext.size() > 3 || (hasDot && ext.empty())) return false;
    for (char c : base + ext)
        if (!IsTosNameChar(Upper(c))) return false;
    return true;
}

// At most four characters of the name, "~", three hex digits and up to three of the extension, so
// the result always fits 8.3. The hash covers the whole host name in its original case, which
// tells apart long names with the same beginning.
std::string ShortTosName(const std::string& hostName, uint32_t salt) {
    std::string base, ext;
    SplitName(hostName, base, ext);
    std::string head = KeepTosChars(base, 4);
    // A name without one usable character still needs a name part before the "~".
    if (head.empty()) head.push_back('_');
    char tail[8];
    std::snprintf(tail, sizeof tail, "~%03X", NameHash(hostName, salt) & 0xFFF);
    std::string out = head;
    out.append(tail);
    const std::string shortExt = KeepTosChars(ext, 3);
    if (!shortExt.empty()) {
        out += '.';
        out += shortExt;
    }
    return out;
}

std::string PaddedTosName(const std::string& name) {
    std::string base, ext;
    SplitAtFirstDot(name, base, ext);
    auto pad = [](const std::string& part, size_t width) {
        std::string out;
        for (char c : part) {
            if (out.size() >= width) break;
            if (c == '*') {
                out.append(width - out.size(), '?');
                break;
            }
            out += Upper(c);
        }
        out.append(width - out.size(), ' ');
        return out;
    };
    return pad(base, 8) + pad(ext, 3);
}

// A '?' also matches the padding, so "A?.C" finds "A.C". Both padded forms have the same length,
// which lets one index serve both.
bool TosNameMatches(const std::string& pattern, const std::string& name) {
    const std::string p = PaddedTosName(pattern);
    const std::string n = PaddedTosName(name);
    for (size_t i = 0; i < p.size(); ++i)
        if (p[i] != '?' && p[i] != n[i]) return false;
    return true;
}

// Compares whole path components after links and ".." are resolved, so "/data/c2" is not inside
// "/data/c". The root itself counts as inside. Only the path is resolved here, so the root must
// already be canonical. The path's last parts need not exist.
bool InsideRoot(const fs::path& path, const fs::path& root) {
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(path, ec);
    if (ec) return false;
    auto r = root.begin();
    auto p = real.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // the trailing separator of a folder path
        if (p == real.end() || *p != *r) return false;
    }
    return true;
}

std::vector<TosDirEntry> ListTosFolder(const fs::path& folder, const fs::path& root) {
    std::vector<TosDirEntry> entries;
    std::error_code ec;
    // An error ends the loop without being reported, so a folder that can't be read looks empty.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(TempPrefix, 0) == 0) continue;
        std::error_code statError;
        const fs::file_status status = it->status(statError);  // links followed
        if (statError) continue;
        if (!fs::is_regular_file(status) && !fs::is_directory(status)) continue;
        if (it->is_symlink(statError) && !InsideRoot(it->path(), root)) continue;
        entries.push_back({name, "", fs::is_directory(status)});
    }
    // Directory iteration has no defined order; sorting makes the choice between clashing names
    // repeatable from one listing to the next.
    std::sort(entries.begin(), entries.end(),
              [](const TosDirEntry& a, const TosDirEntry& b) { return a.host < b.host; });
    // Names that fit keep their upper-case form (the first in host order, when
    // two differ only in case); the others take a shortened form.
    std::set<std::string> taken;
    // This pass must finish before any name is shortened, or a made-up name could take one that a
    // real file already has.
    for (TosDirEntry& e : entries) {
        if (!FitsTosName(e.host)) continue;
        const std::string upper = UpperCase(e.host);
        // With "README" and "Readme", the first sorts lower and keeps README; the second stays
        // empty here and is shortened below.
        if (taken.insert(upper).second) e.tos = upper;
    }
    for (TosDirEntry& e : entries) {
        if (!e.tos.empty()) continue;
        // Only 4096 tails exist for one beginning and extension, so a clash is possible; the next
        // salt gives another tail.
        for (uint32_t salt = 0;; ++salt) {
            const std::string candidate = ShortTosName(e.host, salt);
            if (taken.insert(candidate).second) {
                e.tos = candidate;
                break;
            }
        }
    }
    return entries;
}

// Cuts to 8.3 and upper-cases: "LongName1.text" gives "LONGNAME.TEX", and "NOTES." gives "NOTES".
// An empty result means refusal, as for a second dot or a wildcard.
std::string NewTosName(const std::string& name) {
    if (name.empty() || name == "." || name[0] == '.') return {};
    std::string base, ext;
    SplitAtFirstDot(name, base, ext);
    if (ext.find('.') != std::string::npos) return {};
    base = UpperCase(base.substr(0, std::min<size_t>(base.size(), 8)));
    ext = UpperCase(ext.substr(0, std::min<size_t>(ext.size(), 3)));
    if (base.empty()) return {};
    for (char c : base + ext)
        if (!IsTosNameChar(c)) return {};
    return ext.empty() ? base : base + "." + ext;
}

// Returns 0 even when the last entry doesn't exist, so that a caller can tell a missing file from
// a missing folder by out.exists. On an error, out is left in its reset state.
int32_t ResolveTosPath(const fs::path& root, const std::string& current, const std::string& path,
                       ResolvedTosPath& out) {
    out = ResolvedTosPath{};
    std::vector<std::string> parts;
    auto split = [&](const std::string& text) -> bool {
        std::string part;
        for (size_t i = 0; i <= text.size(); ++i) {
            // A separator is imagined after the end, so the last part is stored by the same branch
            // as the others.
            const char c = i < text.size() ? text[i] : '\\';
            if (c == '\\') {
                if (part == "..") return false;
                if (!part.empty() && part != ".") {
                    // GEMDOS cuts a long name to 8.3 before it looks for it.
                    const std::string cut = NewTosName(part);
                    // Wildcards make NewTosName return nothing; the part is then kept uncut, so a
                    // pattern such as "*.C" reaches out.last intact.
                    parts.push_back(cut.empty() ? UpperCase(part) : cut);
                }
                part.clear();
            } else if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == ':') {
                return false;
            } else {
                part += c;
            }
        }
        return true;
    };
    if (path.empty() || path[0] != '\\') {
        if (!split(current)) return TosEPathNotFound;
    }
    if (!split(path)) return TosEPathNotFound;
    // A path ending in '\' names a folder and no entry in it.
    const bool endsInSeparator = !path.empty() && path.back() == '\\';
    fs::path folder = root;
    std::string folderTos;
    // "\A\B" walks one folder and leaves B as the last part; "\A\B\" walks both and leaves none;
    // "\" stays at the root.
    const size_t folderCount = endsInSeparator ? parts.size()
                               : parts.empty() ? 0
                                               : parts.size() - 1;
    for (size_t i = 0; i < folderCount; ++i) {
        bool found = false;
        for (const TosDirEntry& e : ListTosFolder(folder, root)) {
            if (e.directory && e.tos == parts[i]) {
                folder /= e.host;
                folderTos += "\\" + e.tos;
                found = true;
                break;
            }
        }
        if (!found) return TosEPathNotFound;
    }
    if (!InsideRoot(folder, root)) return TosEPathNotFound;
    out.folder = folder;
    out.folderTos = folderTos;
    if (folderCount == parts.size()) return 0;
    out.last = parts.back();
    for (const TosDirEntry& e : ListTosFolder(folder, root)) {
        if (e.tos == out.last) {
            out.host = folder / e.host;
            out.exists = true;
            out.directory = e.directory;
            out.last = e.tos;
            break;
        }
    }
    return 0;
}
