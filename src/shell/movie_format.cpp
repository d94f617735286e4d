#include "shell/movie_format.h"

#include <cstdio>
#include <sstream>

namespace {

// Decimal, or hexadecimal with a 0x prefix; the whole word, within int32.
bool Number(const std::string& word, int32_t* value) {
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const std::string digits = hex ? word.substr(2) : word;
    if (digits.empty() || digits.size() > 11) return false;
    size_t at = 0;
    bool negative = false;
    if (!hex && digits[0] == '-') {
        negative = true;
        at = 1;
    }
    if (at == digits.size()) return false;
    int64_t v = 0;
    for (; at < digits.size(); ++at) {
        const char c = digits[at];
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return false;
        }
        v = v * (hex ? 16 : 10) + d;
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

bool Bit(const std::string& word, int32_t* value) {
    return (word == "0" || word == "1") && Number(word, value);
}

bool Sha256Word(const std::string& word) {
    if (word.size() != 64) return false;
    for (char c : word)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The rest of a line after `words` words: a path may hold spaces.
std::string Rest(const std::string& line, int words) {
    size_t at = 0;
    for (int w = 0; w < words; ++w) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string::npos) return "";
        at = line.find_first_of(" \t", at);
        if (at == std::string::npos) return "";
    }
    at = line.find_first_not_of(" \t", at);
    if (at == std::string::npos) return "";
    size_t end = line.find_last_not_of(" \t\r");
    return line.substr(at, end - at + 1);
}

bool Time(const std::string& date, const std::string& clock, HostUtcTime& t) {
    char tail = 0;
    return std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &t.year, &t.month, &t.day, &tail) == 3 &&
           std::sscanf(clock.c_str(), "%2d:%2d:%2d%c", &t.hour, &t.minute, &t.second, &tail) == 3 &&
           t.year >= 1970 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= 31 && t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 &&
           t.second >= 0 && t.second < 60;
}

// One frame line; the words after the frame number.
const char* ParseAction(const std::string& line, const std::vector<std::string>& w,
                        MovieAction& a) {
    const std::string& verb = w[1];
    const size_t n = w.size() - 2;  // arguments
    if (verb == "held") {
        a.verb = MovieVerb::Held;
        if (n < 2 || !Bit(w[2], &a.a) || !Bit(w[3], &a.b)) return "held needs the two buttons";
        for (size_t i = 4; i < w.size(); ++i) {
            int32_t dik = 0;
            if (!Number(w[i], &dik) || dik <= 0 || dik >= HostKeyCount) return "bad key code";
            a.keys.push_back(static_cast<uint8_t>(dik));
        }
        return nullptr;
    }
    if (verb == "press" || verb == "release") {
        a.verb = verb == "press" ? MovieVerb::Press : MovieVerb::Release;
        if (n != 1 || !Number(w[2], &a.a) || a.a <= 0 || a.a >= HostKeyCount) return "bad key code";
        return nullptr;
    }
    if (verb == "buttons") {
        a.verb = MovieVerb::Buttons;
        if (n != 2 || !Bit(w[2], &a.a) || !Bit(w[3], &a.b)) return "buttons takes 0 or 1 twice";
        return nullptr;
    }
    if (verb == "mouse") {
        a.verb = MovieVerb::Mouse;
        if (n != 2 || !Number(w[2], &a.a) || !Number(w[3], &a.b)) return "mouse takes dx and dy";
        return nullptr;
    }
    if (verb == "joystick") {
        a.verb = MovieVerb::Joystick;
        if (n != 1 || !Number(w[2], &a.a) || a.a < 0 || a.a > 0xFF) return "bad joystick byte";
        return nullptr;
    }
    if (verb == "utc") {
        a.verb = MovieVerb::Utc;
        if (n != 2 || !Time(w[2], w[3], a.time)) return "bad time";
        return nullptr;
    }
    if (verb == "insert") {
        a.verb = MovieVerb::Insert;
        if (n < 2 || !Sha256Word(w[2])) return "insert needs a SHA-256 and a path";
        a.sha256 = w[2];
        a.path = Rest(line, 3);
        return nullptr;
    }
    if (verb == "eject" || verb == "end") {
        a.verb = verb == "eject" ? MovieVerb::Eject : MovieVerb::End;
        return n == 0 ? nullptr : "too many words";
    }
    if (verb == "reset") {
        a.verb = MovieVerb::Reset;
        if (n != 1 || (w[2] != "cold" && w[2] != "warm")) return "reset takes cold or warm";
        a.a = w[2] == "cold";
        return nullptr;
    }
    return "unknown action";
}

}  // namespace

bool ParseMovie(const std::string& text, Movie& movie, std::string& error) {
    Movie m;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    bool versionSeen = false, ended = false;
    const auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!versionSeen) {
            if (line.rfind("TavroMovie ", 0) != 0) return fail("not a Tavro movie");
            if (line != MovieVersionLine)
                return fail("unknown movie version " + line.substr(11) + " (this Tavro reads 1)");
            versionSeen = true;
            continue;
        }
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty() || w[0][0] == '#') continue;
        if (ended) return fail("input after the end");
        int32_t frame = 0;
        if (!Number(w[0], &frame)) {
            // Header lines come before the first frame.
            if (!m.actions.empty()) return fail("a header line among the frames");
            if (w[0] == "snapshot" && w.size() >= 2) {
                m.snapshot = Rest(line, 1);
                if (m.snapshot.find('/') != std::string::npos || m.snapshot == "." ||
                    m.snapshot == "..")
                    return fail("the snapshot must be a file beside the movie");
            } else if (w[0] == "arrows" && w.size() == 2 &&
                       (w[1] == "joystick" || w[1] == "cursor")) {
                m.arrowForJoystick = w[1] == "joystick";
            } else if ((w[0] == "fast-disk" || w[0] == "write-protect") && w.size() == 2 &&
                       (w[1] == "0" || w[1] == "1")) {
                (w[0] == "fast-disk" ? m.fastDisk : m.writeProtect) = w[1] == "1";
            } else if (w[0] == "sound" && w.size() == 5) {
                for (int i = 0; i < 4; ++i) {
                    if (w[i + 1] != "0" && w[i + 1] != "1") return fail("bad header line");
                    m.sound[i] = w[i + 1] == "1";
                }
            } else if (w[0] == "disk" && w.size() >= 3 && Sha256Word(w[1])) {
                m.diskSha256 = w[1];
                m.disk = Rest(line, 2);
            } else {
                return fail("bad header line");
            }
            continue;
        }
        if (frame < 0) return fail("negative frame");
        if (!m.actions.empty() && frame < m.actions.back().frame)
            return fail("frames out of order");
        if (w.size() < 2) return fail("a frame without an action");
        MovieAction a;
        a.frame = frame;
        if (const char* why = ParseAction(line, w, a)) return fail(why);
        ended = a.verb == MovieVerb::End;
        m.actions.push_back(std::move(a));
    }
    if (!versionSeen) return fail("empty: not a Tavro movie");
    if (m.snapshot.empty()) return fail("no starting snapshot named");
    if (!ended) return fail("cut short: no end line");
    movie = std::move(m);
    return true;
}

std::string FormatMovie(const Movie& m) {
    std::string out = std::string(MovieVersionLine) + "\n";
    out += "snapshot " + m.snapshot + "\n";
    out += std::string("arrows ") + (m.arrowForJoystick ? "joystick" : "cursor") + "\n";
    out += std::string("fast-disk ") + (m.fastDisk ? "1" : "0") + "\n";
    out += std::string("write-protect ") + (m.writeProtect ? "1" : "0") + "\n";
    out += "sound";
    for (bool on : m.sound) out += on ? " 1" : " 0";
    out += '\n';
    if (!m.disk.empty()) out += "disk " + m.diskSha256 + " " + m.disk + "\n";
    char time[48];
    const auto number = [&out](int32_t v) {
        out += ' ';
        out += std::to_string(v);
    };
    for (const MovieAction& a : m.actions) {
        out += std::to_string(a.frame);
        switch (a.verb) {
            case MovieVerb::Held:
                out += " held";
                number(a.a);
                number(a.b);
                for (uint8_t k : a.keys) number(k);
                break;
            case MovieVerb::Press:
            case MovieVerb::Release:
                out += a.verb == MovieVerb::Press ? " press" : " release";
                number(a.a);
                break;
            case MovieVerb::Buttons:
            case MovieVerb::Mouse:
                out += a.verb == MovieVerb::Buttons ? " buttons" : " mouse";
                number(a.a);
                number(a.b);
                break;
            case MovieVerb::Joystick:
                out += " joystick";
                number(a.a);
                break;
            case MovieVerb::Utc:
                std::snprintf(time, sizeof time, " utc %04d-%02d-%02d %02d:%02d:%02d", a.time.year,
                              a.time.month, a.time.day, a.time.hour, a.time.minute, a.time.second);
                out += time;
                break;
            case MovieVerb::Insert:
                out += " insert ";
                out += a.sha256;
                out += ' ';
                out += a.path;
                break;
            case MovieVerb::Eject:
                out += " eject";
                break;
            case MovieVerb::Reset:
                out += a.a ? " reset cold" : " reset warm";
                break;
            case MovieVerb::End:
                out += " end";
                break;
        }
        out += '\n';
    }
    return out;
}
