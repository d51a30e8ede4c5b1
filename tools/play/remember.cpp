/*
 * Treats the remembered settings as one string that passes from step to step: ReadRememberedFile
 * loads it, FindRemembered parses one song's entry out of it, WithRemembered returns a new text
 * with that entry replaced, and WriteRememberedFile stores the result. Finding and replacing both
 * build their key with EntryKey, so a change to its form makes existing entries unfindable. The
 * two file functions report failure through their return value and error.
 */
#include "play/remember.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

#include "cli/units.h"

namespace aswf_play {

namespace {

constexpr const char* kHeader =
    "# aswf-play --remember: NAME, SIZE, settings (see aswf-play --help)";

// A name as it can stand in a line: tabs and line ends would split it.
std::string KeyName(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return out;
}

// 17 significant digits are enough to bring back the same double, so 0.8 is written as
// 0.80000000000000004. The longest result, with sign and exponent, fits well within the 40
// characters.
std::string Number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Lets a file with CRLF line ends read the same as one with plain line ends.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// The key ends in a tab, so an entry of size 12 is not taken for one of size 123. A line that
// holds the key and nothing after it is no entry.
bool IsEntryFor(const std::string& line, const std::string& key) {
    return line.starts_with(key) && line.size() > key.size();
}

std::string EntryKey(const std::string& name, uintmax_t size) {
    return KeyName(name) + "\t" + std::to_string(size) + "\t";
}

// The minus sign is taken off before ParseNumber and put back on its result, so "-0.5" is parsed
// as 0.5 and then negated.
std::optional<double> Finite(std::string_view text) {
    const auto value = aswf_render::ParseNumber(text.starts_with('-') ? text.substr(1) : text);
    if (!value) return std::nullopt;
    return text.starts_with('-') ? -*value : *value;
}

}  // namespace

std::string RememberedPath() {
#if defined(_WIN32)
    // Windows keeps a user's settings under the roaming application data.
    if (const char* data = std::getenv("APPDATA"); data != nullptr && data[0] != '\0') {
        return (std::filesystem::path(data) / "aswf" / "aswf-play.remembered").string();
    }
#endif
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path folder;
    // A relative XDG_CONFIG_HOME is passed over in favour of HOME, as the XDG convention asks.
    if (config != nullptr && config[0] == '/') {
        folder = config;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        folder = std::filesystem::path(home) / ".config";
    } else {
        return "";
    }
    return (folder / "aswf" / "aswf-play.remembered").string();
}

std::optional<Remembered> FindRemembered(const std::string& fileText, const std::string& name,
                                         uintmax_t size) {
    const std::string key = EntryKey(name, size);
    std::optional<std::string> found;
    for (const std::string& line : Lines(fileText)) {
        // The search runs on after a match, so of two entries for one song the later one wins.
        if (IsEntryFor(line, key)) found = line.substr(key.size());
    }
    if (!found) return std::nullopt;
    Remembered r;
    std::istringstream fields(*found);
    // One field that cannot be read rejects the whole entry, so the caller never gets half of it.
    // A field that is absent keeps its default from Remembered.
    for (std::string field; fields >> field;) {
        if (field == "on") {
            r.loopOn = true;
            continue;
        }
        const size_t equals = field.find('=');
        if (equals == std::string::npos) return std::nullopt;
        const std::string name_ = field.substr(0, equals);
        const std::string value = field.substr(equals + 1);
        if (name_ == "eq") {
            r.eq = value;
            continue;
        }
        if (name_ == "formant") {
            if (value != "move" && value != "keep") return std::nullopt;
            r.formant = value;
            continue;
        }
        if (name_ == "loop") {
            // The search starts at 1 so that a leading minus is not taken for the separator.
            // "12.5-20.25" splits at index 4 into 12.5 and 20.25; a negative start is then refused
            // by the range check.
            const size_t dash = value.find('-', 1);
            if (dash == std::string::npos) return std::nullopt;
            const auto a = Finite(value.substr(0, dash));
            const auto b = Finite(value.substr(dash + 1));
            if (!a || !b || *a < 0.0 || *b <= *a) return std::nullopt;
            r.loopStart = *a;
            r.loopEnd = *b;
            continue;
        }
        const auto number = Finite(value);
        if (!number) return std::nullopt;
        // Each range is part of the condition that tests the name, so a known name with a value
        // out of range ends in the last branch, like an unknown one: tempo=200 rejects the entry.
        if (name_ == "pitch" && *number >= 0.25 && *number <= 4.0) {
            r.pitch = *number;
        } else if (name_ == "tempo" && *number >= 0.01 && *number <= 100.0) {
            r.tempo = *number;
        } else if (name_ == "vocal" && (*number == 0.0 || *number == 1.0 || *number == 2.0)) {
            r.vocalMode = static_cast<int>(*number);
        } else if (name_ == "volume" && *number >= 0.0 && *number <= 100.0) {
            r.volume = *number;
        } else {
            return std::nullopt;
        }
    }
    return r;
}

std::string WithRemembered(const std::string& fileText, const std::string& name, uintmax_t size,
                           const Remembered& s) {
    const std::string key = EntryKey(name, size);
    std::vector<std::string> kept;
    for (const std::string& line : Lines(fileText)) {
        // The old entry goes because a new one is appended below, and the '#' lines go because the
        // header is written afresh; kept, it would be repeated with each save.
        if (line.starts_with('#') || IsEntryFor(line, key)) continue;
        kept.push_back(line);
    }
    if (kept.size() >= kMaxRemembered) {
        // Leaves one place for the new entry. With 500 lines kept, the first is erased, 499 stay
        // and the new one makes 500. New entries go at the end, so the front holds the songs
        // played longest ago.
        kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(kMaxRemembered - 1));
    }
    std::string entry = key + "pitch=" + Number(s.pitch) + " tempo=" + Number(s.tempo) +
                        " vocal=" + std::to_string(s.vocalMode) + " eq=" + KeyName(s.eq) +
                        " volume=" + Number(s.volume) + " formant=" + KeyName(s.formant);
    if (s.loopStart && s.loopEnd) {
        entry += " loop=" + Number(*s.loopStart) + "-" + Number(*s.loopEnd);
        if (s.loopOn) entry += " on";
    }
    std::string text = std::string(kHeader) + "\n";
    for (const std::string& line : kept) text += line + "\n";
    return text + entry + "\n";
}

bool ReadRememberedFile(const std::string& path, std::string& text, std::string& error) {
    std::error_code code;
    if (!std::filesystem::exists(path, code)) {
        // No file yet is the ordinary first run: an empty text and success.
        text.clear();
        return true;
    }
    // The limit is 4 MiB. It is tested before the read, so an oversized file is not loaded into
    // memory.
    if (std::filesystem::file_size(path, code) > (4u << 20) || code) {
        error = path + ": too large or unreadable; not used";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteRememberedFile(const std::string& path, const std::string& text, std::string& error) {
    std::error_code code;
    const std::filesystem::path target(path);
    std::filesystem::create_directories(target.parent_path(), code);
    // Beside the target, so both are in the same folder and the rename can replace the old file in
    // one step.
    const std::filesystem::path part = target.string() + ".part";
    {
        // The enclosing block closes the stream before the rename. The flush is tested inside it,
        // so a full disk is noticed while the old file is still in place.
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            error = "cannot write " + part.string();
            std::filesystem::remove(part, code);
            return false;
        }
    }
    std::filesystem::rename(part, target, code);
    if (code) {
        // The message is built before remove, which overwrites code.
        error = "cannot write " + path + ": " + code.message();
        std::filesystem::remove(part, code);
        return false;
    }
    return true;
}

}  // namespace aswf_play
