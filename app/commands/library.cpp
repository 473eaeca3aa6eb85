#include "app/commands/library.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/shell/command.hpp"
#include "app/shell/events.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/datadir.hpp"
#include "core/base/fileops.hpp"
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

// What this file says to the user.
constexpr struct {
    std::string_view kept_damaged =
        "The library file could not be read, so it was kept as {} and a new library was started.";
} library_texts;

// The stored library one command works on, and the report its answer carries.
struct Stored {
    fs::path data_dir;
    Library library;
    std::optional<LibraryReport> report;
};

Result<Stored> load_stored() {
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    Library library = load_library(*data_dir);
    return Stored{std::move(*data_dir), std::move(library), std::nullopt};
}

// Saves the library. When a damaged "library.json" had to be moved aside first, the user hears
// of it once, from the save that moved it: in its report, for the commands whose answer carries
// one (adding and rescanning). The others answer no report at all, so they say nothing of it;
// the kept file is there all the same.
Status save(Stored& stored) {
    auto saved = save_library_keeping(stored.library, stored.data_dir);
    if (!saved) return fail(std::move(saved.error()));
    if (*saved && stored.report)
        stored.report->skipped.push_back(fmt::format(library_texts.kept_damaged, path_display(**saved)));
    return {};
}

// Every page and window shows the library in its side bar, so a saved change goes to all of them,
// not only to the page that asked for it. The report stays in that page's answer.
Result<LibraryView> announced(Result<LibraryView> view) {
    if (!view) return view;
    Json payload = *view;
    payload["report"] = nullptr;
    emit_event("main", "library-changed", payload.dump(-1, ' ', false, Json::error_handler_t::replace));
    return view;
}

Result<LibraryView> save_and_view(Stored&& stored) {
    if (Status saved = save(stored); !saved) return fail(std::move(saved.error()));
    return announced(library_view(std::move(stored.library), std::move(stored.report)));
}

// Only a single plain name may pick a folder inside "work": anything else could reach outside
// it. A NUL would cut the name short at the system call and name another map's copy.
bool plain_component(std::string_view id) {
    return !id.empty() && id != "." && id != ".." &&
           id.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

void delete_working_copy(const fs::path& data_dir, std::string_view id) {
    if (!plain_component(id)) return;
    (void)file_ops().remove_all(data_dir / "work" / utf8_path(id));  // a copy that is not there is fine
}

}  // namespace

Result<LibraryView> library_view(Library library, std::optional<LibraryReport> report) {
    for (MapEntry& entry : library.maps) {
        std::error_code ec;
        const auto status = fs::status(utf8_path(entry.path), ec);
        entry.missing = ec || !fs::exists(status);
    }
    LibraryView view;
    for (const std::string& folder : library.folders) {
        std::error_code ec;
        if (!fs::is_directory(utf8_path(folder), ec)) view.missing_folders.push_back(folder);
    }
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    view.data_dir = path_display(*data_dir);
    view.library = std::move(library);
    view.report = std::move(report);
    return view;
}

Result<LibraryView> library_get(const WorkLock&, bool refresh) {
    auto stored = load_stored();
    if (!stored) return fail(std::move(stored.error()));
    if (!refresh) return library_view(std::move(stored->library), std::nullopt);
    stored->report = refresh_library(stored->library);
    return save_and_view(std::move(*stored));
}

Result<LibraryView> library_add(const WorkLock&, const std::vector<std::string>& paths, std::optional<bool> reference) {
    auto stored = load_stored();
    if (!stored) return fail(std::move(stored.error()));
    LibraryReport& report = stored->report.emplace();
    for (const std::string& path : paths) add_path(stored->library, utf8_path(path), report, reference.value_or(false));
    return save_and_view(std::move(*stored));
}

Result<LibraryView> library_remove_map(const WorkLock&, const std::string& id) {
    auto stored = load_stored();
    if (!stored) return fail(std::move(stored.error()));
    const fs::path data_dir = stored->data_dir;
    remove_map(stored->library, id);
    auto view = save_and_view(std::move(*stored));
    if (view) delete_working_copy(data_dir, id);
    return view;
}

Result<LibraryView> library_remove_folder(const WorkLock&, const std::string& folder) {
    auto stored = load_stored();
    if (!stored) return fail(std::move(stored.error()));
    remove_folder(stored->library, folder);
    return save_and_view(std::move(*stored));
}

Result<LibraryView> library_relocate_map(const WorkLock&, const std::string& id, const std::string& path) {
    auto stored = load_stored();
    if (!stored) return fail(std::move(stored.error()));
    const fs::path data_dir = stored->data_dir;
    auto entry = find_library_map(stored->library, id);
    if (!entry) return fail(std::move(entry.error()));
    const bool was_zip = (*entry)->kind == "zip";
    if (Status moved = relocate_map(stored->library, id, utf8_path(path)); !moved)
        return fail(std::move(moved.error()));
    auto now = find_library_map(stored->library, id);
    // A zip that became a map folder leaves its working copy behind.
    const bool became_folder = was_zip && now && (*now)->kind != "zip";
    auto view = save_and_view(std::move(*stored));
    if (view && became_folder) delete_working_copy(data_dir, id);
    return view;
}

Result<LibraryView> library_refresh_map(const WorkLock&, const std::string& id) {
    auto stored = load_stored();
    if (!stored) return fail(std::move(stored.error()));
    const Status refreshed = refresh_map(stored->library, id);
    if (Status saved = save(*stored); !saved) return fail(std::move(saved.error()));
    auto view = announced(library_view(std::move(stored->library), std::move(stored->report)));
    if (!refreshed) return fail(refreshed.error());
    return view;
}

Result<LibraryView> library_refresh_folder(const WorkLock&, const std::string& folder) {
    auto stored = load_stored();
    if (!stored) return fail(std::move(stored.error()));
    auto rescanned = refresh_folder(stored->library, folder);
    if (!rescanned) return fail(std::move(rescanned.error()));
    stored->report = std::move(*rescanned);
    return save_and_view(std::move(*stored));
}

Result<LibraryView> library_relocate_folder(const WorkLock&, const std::string& folder, const std::string& path) {
    auto stored = load_stored();
    if (!stored) return fail(std::move(stored.error()));
    auto moved = relocate_folder(stored->library, folder, utf8_path(path));
    if (!moved) return fail(std::move(moved.error()));
    stored->report = std::move(*moved);
    return save_and_view(std::move(*stored));
}

Result<LibraryView> library_set_reference(const WorkLock&, const std::string& id, bool reference) {
    auto stored = load_stored();
    if (!stored) return fail(std::move(stored.error()));
    if (auto entry = find_library_map(stored->library, id)) (*entry)->reference = reference;
    return save_and_view(std::move(*stored));
}

namespace {

constexpr CommandRow library_rows[] = {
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

std::span<const CommandRow> library_commands() { return library_rows; }

}  // namespace vrn::commands
