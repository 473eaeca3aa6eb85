// What a removal tells of the files of the removed items: the files deleted, the files kept with
// the file that uses each, the names still standing in other files.

#include <algorithm>

#include <fmt/format.h>

#include "core/removal/placedfiles.hpp"

namespace vrn {

namespace {

// What this module says to the user.
constexpr struct {
    // The name, the files naming it, and the more_files suffix (or nothing).
    std::string_view still_named =
        "{} is still named in {}{}. The game skips names it does not know and says so in its log; check "
        "whether these need changing.";
    std::string_view more_files = " and {} more files";
    std::string_view kept_one = "1 file of the removed items is kept because other parts of the map still use it.";
    std::string_view kept_many =
        "{} files of the removed items are kept because other parts of the map still use them.";
    std::string_view counted_path = "{} ({}\u00d7)";
    std::string_view list_comma = ", ";
    std::string_view list_and = " and ";
} placedfiles_report_texts;

// Files named in one warning; the rest are counted.
constexpr std::size_t files_shown = 6;

std::string still_named_warning(const std::string& name, std::vector<NamedIn> files) {
    std::ranges::sort(files);
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < files.size() && i < files_shown; ++i)
        shown.push_back(file_count_label(files[i].first, files[i].second));
    const std::string more =
        files.size() > files_shown ? fmt::format(placedfiles_report_texts.more_files, files.size() - files_shown) : "";
    return fmt::format(placedfiles_report_texts.still_named, name, name_list_text(shown), more);
}

void note_kept_files(std::size_t kept, RemovalNotes& notes) {
    if (kept == 1) notes.note(std::string(placedfiles_report_texts.kept_one));
    if (kept > 1) notes.note(fmt::format(placedfiles_report_texts.kept_many, kept));
}

}  // namespace

FilesReport report_files_along(const FilesAlong& along, const FileIndex& index, RemovalNotes& notes) {
    FilesReport report;
    for (std::size_t pos : along.deleted) {
        report.deleted_files.push_back(index.files.at(pos).path);
        report.deleted_bytes += index.files.at(pos).size;
    }
    for (const auto& [pos, user] : along.kept_by) report.kept_files.push_back({index.files.at(pos).path, user});

    for (const auto& [name, files] : along.still_named) notes.warn(still_named_warning(name, files));
    note_kept_files(report.kept_files.size(), notes);
    return report;
}

std::string name_list_text(std::span<const std::string> names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            out += i + 1 == names.size() ? placedfiles_report_texts.list_and : placedfiles_report_texts.list_comma;
        out += names[i];
    }
    return out;
}

std::string file_count_label(std::string_view path, std::uint64_t count) {
    if (count == 1) return std::string(path);
    return fmt::format(placedfiles_report_texts.counted_path, path, count);
}

}  // namespace vrn
