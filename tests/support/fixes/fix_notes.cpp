/*
 * Each helper walks the notes once and keeps their order and duplicates, so an expected table must
 * match in order as well as in content; no notes give an empty vector.
 */
#include "support/fixes/fix_notes.hpp"

namespace vrn::test {

std::vector<std::string> path_bar_notes(const std::vector<FixNote>& notes) {
    std::vector<std::string> out;
    for (const FixNote& n : notes) out.push_back(n.path + " | " + n.note);
    return out;
}

std::vector<std::string> path_colon_notes(const std::vector<FixNote>& notes) {
    std::vector<std::string> out;
    for (const FixNote& n : notes) out.push_back(n.path + ": " + n.note);
    return out;
}

std::vector<std::string> note_texts(const std::vector<FixNote>& notes) {
    std::vector<std::string> out;
    for (const FixNote& n : notes) out.push_back(n.note);
    return out;
}

}  // namespace vrn::test
