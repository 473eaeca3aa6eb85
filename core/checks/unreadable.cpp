#include "core/checks/unreadable.hpp"

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/plural.hpp"
#include "core/base/readlimits.hpp"

namespace vrn {

namespace {

constexpr std::string_view kUnreadableText =
    "{} cannot be read, so nothing in it was checked and the game cannot load it either: {}. Repair it (Edit XML…).";
// Edit XML opens no file this large: the advice names what can.
constexpr std::string_view kTooLargeText =
    "{} cannot be read, so nothing in it was checked and the game cannot load it either: {}. Edit XML opens files "
    "of up to {}: open it in a text editor made for large files.";

// The reader's words without the file's name in front, which the finding names already, nor the
// full stop the finding's sentence goes on after.
std::string reader_words(const CoreError& error, std::string_view shown) {
    std::string words = error.kind == CoreError::Kind::Io ? error.io_text() : error.message();
    const std::string prefix = std::string(shown) + ": ";
    if (words.starts_with(prefix)) words.erase(0, prefix.size());
    if (words.ends_with('.')) words.pop_back();
    return words;
}

}  // namespace

std::string unreadable_file_text(std::string_view shown, const CoreError& error) {
    // A pointer is no broken file to repair: what is missing is the file itself.
    if (error.code == ErrorCode::LfsPointer) return lfs_pointer_text(shown);
    if (error.code == ErrorCode::TooLarge)
        return fmt::format(kTooLargeText, shown, reader_words(error, shown), bytes_text(map_text_read_limit));
    return fmt::format(kUnreadableText, shown, reader_words(error, shown));
}

MapCheckFinding unreadable_file_finding(std::string_view area, const std::string& shown, const CoreError& error) {
    MapCheckFinding finding{"error", std::string(area), unreadable_file_text(shown, error), shown, std::nullopt};
    finding.unreadable_file = true;
    finding.lfs_pointer = error.code == ErrorCode::LfsPointer;
    return finding;
}

bool names_unreadable_file(const MapCheckFinding& finding) { return finding.unreadable_file; }

}  // namespace vrn
