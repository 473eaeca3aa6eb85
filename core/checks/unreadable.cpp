#include "core/checks/unreadable.hpp"

#include <fmt/format.h>

namespace vrn {

namespace {

constexpr std::string_view kUnreadableText =
    "{} cannot be read, so nothing in it was checked and the game cannot load it either: {}. Repair it (Edit XML…).";
constexpr std::string_view kUnreadableMark = " cannot be read, so nothing in it was checked";

// The reader's words without the file's name in front, which the finding names already.
std::string reader_words(const CoreError& error, std::string_view shown) {
    std::string words = error.kind == CoreError::Kind::Io ? error.io_text() : error.message();
    const std::string prefix = std::string(shown) + ": ";
    if (words.starts_with(prefix)) words.erase(0, prefix.size());
    return words;
}

}  // namespace

std::string unreadable_file_text(std::string_view shown, const CoreError& error) {
    return fmt::format(kUnreadableText, shown, reader_words(error, shown));
}

MapCheckFinding unreadable_file_finding(std::string_view area, const std::string& shown, const CoreError& error) {
    return {"error", std::string(area), unreadable_file_text(shown, error), shown, std::nullopt};
}

bool names_unreadable_file(const MapCheckFinding& finding) {
    return finding.text.starts_with(finding.file) &&
           std::string_view(finding.text).substr(finding.file.size()).starts_with(kUnreadableMark);
}

}  // namespace vrn
