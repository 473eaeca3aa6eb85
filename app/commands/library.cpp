#include "app/commands/library.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/datadir.hpp"
#include "app/command.hpp"
#include "core/store/library_json.hpp"

namespace vrn {

using Json = nlohmann::ordered_json;

void to_json(Json& json, const LibraryView& view) {
    json = Json::object();
    json["library"] = view.library;
    json["report"] = view.report ? Json(*view.report) : Json(nullptr);
    json["data_dir"] = view.data_dir;
    json["missing_folders"] = Json::array();
    for (const auto& f : view.missing_folders) json["missing_folders"].push_back(f);
}

}  // namespace vrn

namespace vrn::commands {

namespace fs = std::filesystem;

namespace {

// Saves the library. When a damaged "library.json" had to be moved aside first, the user hears
// of it once, in this answer's report.
Status save(const Library& library, const fs::path& data_dir, std::optional<LibraryReport>& report) {
    auto saved = save_library_keeping(library, data_dir);
    if (!saved) return fail(std::move(saved.error()));
    if (*saved) {
        if (!report) report.emplace();
        report->skipped.push_back(fmt::format(
            "The library file could not be read, so it was kept as {} and a new library was started.",
            path_display(**saved)));
    }
    return {};
}

// Only a single plain name may pick a folder inside "work": anything else could reach outside
// it. A NUL would cut the name short at the system call and name another map's copy.
bool plain_component(std::string_view id) {
    return !id.empty() && id != "." && id != ".." && id.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

void delete_working_copy(const fs::path& data_dir, std::string_view id) {
    if (!plain_component(id)) return;
    std::error_code ec;
    fs::remove_all(data_dir / "work" / library_path(id), ec);  // a copy that is not there is fine
}

}  // namespace

Result<LibraryView> library_view(Library library, std::optional<LibraryReport> report) {
    for (MapEntry& entry : library.maps) {
        std::error_code ec;
        const auto status = fs::status(library_path(entry.path), ec);
        entry.missing = ec || !fs::exists(status);
    }
    LibraryView view;
    for (const std::string& folder : library.folders) {
        std::error_code ec;
        if (!fs::is_directory(library_path(folder), ec)) view.missing_folders.push_back(folder);
    }
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    view.data_dir = path_display(*data_dir);
    view.library = std::move(library);
    view.report = std::move(report);
    return view;
}

Result<LibraryView> library_get(const WorkLock&, bool refresh) {
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    Library library = load_library(*data_dir);
    std::optional<LibraryReport> report;
    if (refresh) {
        report = refresh_library(library);
        if (auto saved = save(library, *data_dir, report); !saved) return fail(std::move(saved.error()));
    }
    return library_view(std::move(library), std::move(report));
}

Result<LibraryView> library_add(const WorkLock&, const std::vector<std::string>& paths, std::optional<bool> reference) {
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    Library library = load_library(*data_dir);
    std::optional<LibraryReport> report(std::in_place);
    for (const std::string& path : paths) add_path(library, library_path(path), *report, reference.value_or(false));
    if (auto saved = save(library, *data_dir, report); !saved) return fail(std::move(saved.error()));
    return library_view(std::move(library), std::move(report));
}

Result<LibraryView> library_remove_map(const WorkLock&, const std::string& id) {
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    Library library = load_library(*data_dir);
    remove_map(library, id);
    std::optional<LibraryReport> report;
    if (auto saved = save(library, *data_dir, report); !saved) return fail(std::move(saved.error()));
    delete_working_copy(*data_dir, id);
    return library_view(std::move(library), std::move(report));
}

Result<LibraryView> library_remove_folder(const WorkLock&, const std::string& folder) {
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    Library library = load_library(*data_dir);
    remove_folder(library, folder);
    std::optional<LibraryReport> report;
    if (auto saved = save(library, *data_dir, report); !saved) return fail(std::move(saved.error()));
    return library_view(std::move(library), std::move(report));
}

Result<LibraryView> library_relocate_map(const WorkLock&, const std::string& id, const std::string& path) {
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    Library library = load_library(*data_dir);
    auto entry = find_library_map(library, id);
    if (!entry) return fail(std::move(entry.error()));
    const bool was_zip = (*entry)->kind == "zip";
    if (auto moved = relocate_map(library, id, library_path(path)); !moved) return fail(std::move(moved.error()));
    std::optional<LibraryReport> report;
    if (auto saved = save(library, *data_dir, report); !saved) return fail(std::move(saved.error()));
    if (was_zip) {
        auto now = find_library_map(library, id);
        if (now && (*now)->kind != "zip") delete_working_copy(*data_dir, id);
    }
    return library_view(std::move(library), std::move(report));
}

Result<LibraryView> library_refresh_map(const WorkLock&, const std::string& id) {
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    Library library = load_library(*data_dir);
    const Status refreshed = refresh_map(library, id);
    std::optional<LibraryReport> report;
    if (auto saved = save(library, *data_dir, report); !saved) return fail(std::move(saved.error()));
    if (!refreshed) return fail(refreshed.error());
    return library_view(std::move(library), std::move(report));
}

Result<LibraryView> library_refresh_folder(const WorkLock&, const std::string& folder) {
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    Library library = load_library(*data_dir);
    auto rescanned = refresh_folder(library, folder);
    if (!rescanned) return fail(std::move(rescanned.error()));
    std::optional<LibraryReport> report(std::move(*rescanned));
    if (auto saved = save(library, *data_dir, report); !saved) return fail(std::move(saved.error()));
    return library_view(std::move(library), std::move(report));
}

Result<LibraryView> library_relocate_folder(const WorkLock&, const std::string& folder, const std::string& path) {
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    Library library = load_library(*data_dir);
    auto moved = relocate_folder(library, folder, library_path(path));
    if (!moved) return fail(std::move(moved.error()));
    std::optional<LibraryReport> report(std::move(*moved));
    if (auto saved = save(library, *data_dir, report); !saved) return fail(std::move(saved.error()));
    return library_view(std::move(library), std::move(report));
}

Result<LibraryView> library_set_reference(const WorkLock&, const std::string& id, bool reference) {
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    Library library = load_library(*data_dir);
    if (auto entry = find_library_map(library, id)) (*entry)->reference = reference;
    std::optional<LibraryReport> report;
    if (auto saved = save(library, *data_dir, report); !saved) return fail(std::move(saved.error()));
    return library_view(std::move(library), std::move(report));
}

namespace {

constexpr CommandRow rows[] = {
    command<&library_add>("library_add", {"paths", "reference?"}, Lock::Work),
    command<&library_get>("library_get", {"refresh"}, Lock::Work),
    command<&library_refresh_folder>("library_refresh_folder", {"folder"}, Lock::Work),
    command<&library_refresh_map>("library_refresh_map", {"id"}, Lock::Work),
    command<&library_relocate_folder>("library_relocate_folder", {"folder", "path"}, Lock::Work),
    command<&library_relocate_map>("library_relocate_map", {"id", "path"}, Lock::Work),
    command<&library_remove_folder>("library_remove_folder", {"folder"}, Lock::Work),
    command<&library_remove_map>("library_remove_map", {"id"}, Lock::Work),
    command<&library_set_reference>("library_set_reference", {"id", "reference"}, Lock::Work),
};

}  // namespace

std::span<const CommandRow> library_commands() { return rows; }

}  // namespace vrn::commands
