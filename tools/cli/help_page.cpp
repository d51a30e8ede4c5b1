/*
 * Walks the page one line at a time and copies it to the output, swapping a marker line for the
 * first section of that name; a marker with no match is copied as it stands.
 */
#include "cli/help_page.h"

namespace aswf_render {

std::string FillHelpPage(std::string_view page,
                         const std::vector<std::pair<std::string_view, std::string>>& sections) {
    std::string text;
    text.reserve(page.size() * 2);
    while (!page.empty()) {
        const size_t end = page.find('\n');
        const std::string_view line = page.substr(0, end == std::string_view::npos ? end : end + 1);
        page.remove_prefix(line.size());
        bool filled = false;
        if (line.size() > 2 && line.front() == '@') {
            for (const auto& [name, section] : sections) {
                // Two '@' and the line break make the 3: "@chain@\n" is 8 characters for a name of
                // 5.
                if (line.size() == name.size() + 3 && line[name.size() + 1] == '@' &&
                    line.substr(1, name.size()) == name) {
                    text += section;
                    filled = true;
                    break;
                }
            }
        }
        if (!filled) text += line;
    }
    return text;
}

}  // namespace aswf_render
