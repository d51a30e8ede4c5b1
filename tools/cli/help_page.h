// The help pages' text lives in text files beside the programs
// (render/help.txt, play/help.txt, cli/chain_help.txt), embedded at build
// time (cmake/AswfEmbedText.cmake); the man pages are made from the same
// files (tools/make_man_pages.py). A line "@name@" of a page stands for a
// section that the program fills in as it runs: the chain's options, and
// what differs between builds.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace aswf_render {

// The page with each line "@name@" replaced by the text given for name
// (which ends with its own line break, or is empty: then the line goes).
std::string FillHelpPage(std::string_view page,
                         const std::vector<std::pair<std::string_view, std::string>>& sections);

}  // namespace aswf_render
