#include "core/fixes/fileactions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/checks/audit/audit.hpp"
#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/picture/picture_json.hpp"
#include "core/store/change.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// The picture files the viewer renders, by the lower-cased end of their path.
constexpr std::string_view kPictureEndings[] = {".dds", ".png"};

// Whether `path` is `root` or lies below it, part by part (both canonical).
bool lies_within(const fs::path& root, const fs::path& path) {
    return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

// The parts of a relative page path with "." and ".." worked out, both separators counting;
// none when the path is absolute (on this system or on Windows) or climbs above its start.
std::optional<std::vector<std::string>> parts_inside(std::string_view path) {
    if (utf8_path(path).has_root_path() || path.starts_with('/') || path.starts_with('\\')) return std::nullopt;
    if (path.size() >= 2 && path[1] == ':') return std::nullopt;  // a drive letter
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find_first_of("/\\", start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return parts;
}

std::unexpected<CoreError> not_there(std::string_view path) { return fail_msg(fmt::format(not_there_text, path)); }
std::unexpected<CoreError> only_map_files() { return fail_msg(std::string(only_map_files_text)); }

// A file of the map found for an action: its canonical path and its path below the canonical
// work folder with '/' separators.
struct FoundFile {
    fs::path canonical;
    std::string rel;
};

Result<FoundFile> find_map_file(const fs::path& work_dir, std::string_view path) {
    if (!parts_inside(path)) return only_map_files();
    std::error_code ec;
    const fs::path file = fs::canonical(work_dir / utf8_path(path), ec);
    if (ec) return not_there(path);
    const fs::path root = fs::canonical(work_dir, ec);
    if (ec) return fail_msg(ec.message());
    if (!lies_within(root, file)) return only_map_files();
    // What is there decides what a removal takes: a question that fails fails it.
    bool plain = false;
    if (const std::error_code asked = plain_file_at(file, plain)) return fail(io_error(file, asked));
    if (!plain) return only_map_files();
    return FoundFile{file, generic_path_utf8(file.lexically_relative(root))};
}

// Whether the page path, trimmed of separators at both ends, names the descriptor at the top.
bool names_own_moddesc(std::string_view path) {
    const std::size_t first = path.find_first_not_of("/\\");
    if (first == std::string_view::npos) return false;
    const std::size_t last = path.find_last_not_of("/\\");
    return iequals_ascii(path.substr(first, last - first + 1), "modDesc.xml");
}

// Whether the parts, followed from the work folder without following any link, end at a plain file.
bool plain_file_below(const fs::path& work_dir, const std::vector<std::string>& parts) {
    if (parts.empty()) return false;
    fs::path at = work_dir;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        at /= utf8_path(parts[i]);
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(at, ec);
        if (ec) return false;
        const bool last = i + 1 == parts.size();
        if (last ? !fs::is_regular_file(status) : !fs::is_directory(status)) return false;
    }
    return true;
}

bool is_picture_path(std::string_view path) {
    const std::string lower = to_lower_unicode(path);
    return std::any_of(std::begin(kPictureEndings), std::end(kPictureEndings),
                       [&](std::string_view ending) { return lower.ends_with(ending); });
}

}  // namespace

Result<fs::path> map_file_path(const fs::path& work_dir, std::string_view path) {
    auto found = find_map_file(work_dir, path);
    if (!found) return fail(std::move(found.error()));
    return std::move(found->canonical);
}

Result<std::size_t> delete_map_files(Backup& backup, const fs::path& work_dir,
                                     const std::vector<std::string>& rel_paths) {
    std::vector<PlannedWrite> deletions;
    deletions.reserve(rel_paths.size());
    for (const std::string& rel : rel_paths) deletions.push_back(PlannedWrite::deletion(work_dir / utf8_path(rel)));
    // Every file is in the backup before the first one goes.
    if (Status recorded = record_planned_writes(backup, deletions); !recorded) return fail(std::move(recorded.error()));
    if (Status deleted = apply_planned_writes(backup, deletions); !deleted) return fail(std::move(deleted.error()));
    return rel_paths.size();
}

Result<std::size_t> delete_unused_files(const fs::path& work_dir, const GameEnv& env, Backup& backup,
                                        const std::vector<std::string>& paths) {
    auto report = audit_map_run(work_dir, env);
    if (!report) return fail(std::move(report.error()));
    for (const std::string& path : paths) {
        const bool unused = std::any_of(report->unused.begin(), report->unused.end(),
                                        [&](const auto& file) { return file.path == path; });
        if (!unused) return fail_msg(fmt::format(no_longer_unused_text, path));
    }
    return delete_map_files(backup, work_dir, paths);
}

Result<std::vector<std::string>> removable_map_files(const fs::path& work_dir, const std::vector<std::string>& paths) {
    std::vector<std::string> rels;
    rels.reserve(paths.size());
    for (const std::string& path : paths) {
        if (names_own_moddesc(path)) return fail_msg(std::string(own_moddesc_text));
        auto found = find_map_file(work_dir, path);
        if (!found) return fail(std::move(found.error()));
        // "./modDesc.xml" or "maps/../modDesc.xml" reach the descriptor too.
        if (iequals_ascii(found->rel, "modDesc.xml")) return fail_msg(std::string(own_moddesc_text));
        rels.push_back(std::move(found->rel));
    }
    return rels;
}

std::vector<std::string> map_files_gone_in(const fs::path& work_dir, const std::vector<std::string>& paths) {
    std::vector<std::string> gone;
    for (const std::string& path : paths) {
        const auto parts = parts_inside(path);
        if (!parts || !plain_file_below(work_dir, *parts)) gone.push_back(path);
    }
    return gone;
}

Result<FileView> view_map_file(const fs::path& work_dir, std::string_view path) {
    auto file = map_file_path(work_dir, path);
    if (!file) return fail(std::move(file.error()));
    FileView view;
    std::uintmax_t size = 0;
    view.size = file_ops().file_size(*file, size) ? 0 : static_cast<std::uint64_t>(size);
    if (!is_picture_path(path)) return view;
    auto picture = picture_file_data_url(*file, kFileViewLargestSide, false);
    if (picture)
        view.picture = std::move(*picture);
    else
        view.problem = picture.error().message();
    return view;
}

Result<fs::path> reveal_target(const fs::path& work_dir, const fs::path& map_path, std::string_view path) {
    const fs::path given = utf8_path(path);
    std::error_code ec;
    const fs::path target = fs::canonical(given.is_absolute() ? given : work_dir / given, ec);
    if (ec) return not_there(path);
    const auto allows = [&](const fs::path& root) {
        std::error_code root_ec;
        const fs::path canonical_root = fs::canonical(root, root_ec);
        return !root_ec && lies_within(canonical_root, target);
    };
    if (!allows(work_dir) && !allows(map_path)) return fail_msg(std::string(only_shown_text));
    return target;
}

void to_json(nlohmann::ordered_json& json, const FileView& view) {
    json = nlohmann::ordered_json::object();
    json["size"] = view.size;
    json["picture"] = view.picture ? picture_to_json(*view.picture) : nlohmann::ordered_json(nullptr);
    json["problem"] = view.problem ? nlohmann::ordered_json(*view.problem) : nlohmann::ordered_json(nullptr);
}

}  // namespace vrn
