/*
 * Sorts a command line into file names, option values keyed by slot, and equaliser texts kept in
 * order. Words are read from a queue, because an option in another tool's form is replaced by this
 * tool's words, which are then read like typed ones. Names are looked up in the host's table and
 * then in the chain's; one found in neither ends in an error that may suggest a near match. Values
 * stay as text here, and their meaning is checked by later parsing.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <optional>
#include <string_view>

#include "aswf.h"
#include "cli/chain.h"
#include "cli/exit_codes.h"
#include "cli/foreign_options.h"
#include "io/sound_files.h"

#ifndef ASWF_RENDER_VERSION
// Must be a string literal: HostVersion joins it to its neighbours by placing them side by side.
#define ASWF_RENDER_VERSION "unknown"
#endif

namespace aswf_render {

namespace {

// Counts the insertions, deletions and substitutions between two names, keeping a single row of
// the table: --pich to --pitch is 1.
size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Holds the value up and to the left, which the single row has already overwritten by the
        // time it is needed.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Keeps only a view of the host's table, so that table must outlive this object.
class OptionTables {
public:
    explicit OptionTables(std::span<const OptionEntry> host) : host_(host) {}

    // The host's table is searched first, so a host entry takes precedence over a chain option of
    // the same name.
    const OptionEntry* Find(std::string_view name) const {
        for (const std::span<const OptionEntry> table : {host_, ChainOptions()}) {
            for (const OptionEntry& entry : table) {
                if (name == entry.name || (entry.alias != nullptr && name == entry.alias)) {
                    return &entry;
                }
            }
        }
        return nullptr;
    }

    [[noreturn]] void Unknown(const std::string& name) const {
        std::string best;
        size_t bestDistance = 3;  // farther than two edits is no typo
        for (const std::span<const OptionEntry> table : {host_, ChainOptions()}) {
            for (const OptionEntry& entry : table) {
                for (const char* candidate : {entry.name, entry.alias}) {
                    if (candidate == nullptr || std::string_view(candidate).size() < 3) continue;
                    const size_t distance = EditDistance(name, candidate);
                    // A shortened name counts however many letters are missing: --semi is five
                    // edits from --semitones. The length test keeps very short words from matching
                    // nearly everything.
                    const bool prefix =
                        std::string_view(candidate).starts_with(name) && name.size() > 3;
                    // A prefix is taken only while nothing has been found, and its distance of 0
                    // then keeps later candidates out.
                    if (distance < bestDistance || (prefix && best.empty())) {
                        best = candidate;
                        bestDistance = prefix ? 0 : distance;
                    }
                }
            }
        }
        throw ToolError(kExitUsage, "unknown option " + name +
                                        (best.empty() ? "" : "; did you mean " + best + "?"));
    }

private:
    std::span<const OptionEntry> host_;
};

}  // namespace

// The message is built by the caller even when ok holds, so its expression must be valid in both
// cases.
void Check(bool ok, const std::string& message) {
    if (!ok) throw ToolError(kExitUsage, message);
}

RawOptions CollectOptions(int argc, char** argv, std::span<const OptionEntry> hostOptions) {
    const OptionTables tables(hostOptions);
    RawOptions raw;
    bool filesOnly = false;
    // The words still to read; another tool's form is replaced by this
    // tool's words for it.
    std::deque<std::string> words(argv + 1, argv + argc);
    while (!words.empty()) {
        const std::string arg = words.front();
        words.pop_front();
        // A lone dash and an empty word count as files, as does everything after --.
        if (filesOnly || arg == "-" || arg.empty() || arg[0] != '-') {
            raw.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            filesOnly = true;
            continue;
        }
        const auto foreign =
            ReadForeignOption(arg, words.empty() ? nullptr : words.front().c_str());
        if (foreign) {
            // The next word was only peeked at. It is removed when the foreign option used it as
            // its value.
            if (foreign->consumed == 2) words.pop_front();
            // Put at the front, so the replacement keeps its place in the order, where a later
            // value overrides an earlier one.
            words.insert(words.begin(), foreign->words.begin(), foreign->words.end());
            raw.notes.push_back(foreign->note);
            continue;
        }
        std::string name = arg;
        std::optional<std::string> value;
        if (arg.starts_with("--")) {
            const size_t equals = arg.find('=');
            // Splits at the first equals sign only, so a value may itself contain one.
            if (equals != std::string::npos) {
                name = arg.substr(0, equals);
                value = arg.substr(equals + 1);
            }
        } else if (arg.size() > 2) {
            // -j4, and -qv for the flags
            const OptionEntry* first = tables.Find(arg.substr(0, 2));
            if (first != nullptr && first->takesValue) {
                name = arg.substr(0, 2);
                value = arg.substr(2);
            } else if (first != nullptr) {
                for (size_t k = 1; k < arg.size(); ++k) {
                    const OptionEntry* flag = tables.Find(std::string("-") + arg[k]);
                    // In a cluster each letter must be a flag; one that takes a value makes the
                    // whole word unknown.
                    if (flag == nullptr || flag->takesValue) tables.Unknown(arg);
                    raw.values[flag->slot] = "1";
                    raw.spelled[flag->slot] = flag->name;
                }
                continue;
            }
        }
        const OptionEntry* option = tables.Find(name);
        if (option == nullptr) tables.Unknown(name);
        if (!option->takesValue) {
            Check(!value, name + " takes no value");
            raw.values[option->slot] = "1";
        } else {
            if (!value) {
                // The next word is the value, whatever it looks like:
                // --semitones -2 is a key change, not an option.
                Check(!words.empty(), name + " needs a value");
                value = words.front();
                words.pop_front();
            }
            // Catches --mix= as well as an empty next word.
            Check(!value->empty(), name + " needs a value");
            if (std::string_view(option->slot) == "eq") {
                // Equaliser options add up; for other slots the last value given wins, across
                // aliases too.
                raw.eq.push_back(*value);
            } else {
                raw.values[option->slot] = *value;
            }
        }
        raw.spelled[option->slot] = name;
    }
    return raw;
}

std::string HostVersion(const std::string& program) {
    // The semantic version is the header's, the one this tool was built
    // against; GetVersion answers the loaded library's interface value.
    char library[96];
    std::snprintf(library, sizeof library, "aswf library %d.%d.%d (interface %d)",
                  ASWF_VERSION_MAJOR, ASWF_VERSION_MINOR, ASWF_VERSION_PATCH,
                  static_cast<int>(GetVersion()));
    // An empty sndfile version means the build reads plain WAVE only, and the text says so.
    std::string text = program + " " ASWF_RENDER_VERSION ", " + library;
    const std::string sndfile = SoundFilesVersion();
    return text + (sndfile.empty() ? ", without libsndfile (plain WAVE only)" : ", " + sndfile);
}

}  // namespace aswf_render
