#pragma once
// Bodies of the nine library commands, their rows and the library view they all answer. Each body
// runs under the work lock, finds the data folder, loads "library.json", applies one library
// operation, saves where it changes something and answers the whole view; an error's message()
// is the command's error text.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/store/library.hpp"
#include "core/store/worklock.hpp"

namespace vrn {

// The answer of every library command.
struct LibraryView {
    Library library;  // with every map's `missing` worked out again
    std::optional<LibraryReport> report;
    std::string data_dir;
    std::vector<std::string> missing_folders;  // watched folders that are not folders now
};

// Compact JSON form: library, report (or null), data_dir, missing_folders.
void to_json(nlohmann::ordered_json& json, const LibraryView& view);

}  // namespace vrn

namespace vrn::commands {

// The view of a library already saved: `missing` of each map and the missing watched folders
// from the file system, and the data folder again. Writes nothing.
Result<LibraryView> library_view(Library library, std::optional<LibraryReport> report);

Result<LibraryView> library_get(const WorkLock& lock, bool refresh);
// `reference` missing or null counts as false.
Result<LibraryView> library_add(const WorkLock& lock, const std::vector<std::string>& paths,
                                std::optional<bool> reference);
Result<LibraryView> library_remove_map(const WorkLock& lock, const std::string& id);
Result<LibraryView> library_remove_folder(const WorkLock& lock, const std::string& folder);
Result<LibraryView> library_relocate_map(const WorkLock& lock, const std::string& id, const std::string& path);
Result<LibraryView> library_refresh_map(const WorkLock& lock, const std::string& id);
Result<LibraryView> library_refresh_folder(const WorkLock& lock, const std::string& folder);
Result<LibraryView> library_relocate_folder(const WorkLock& lock, const std::string& folder, const std::string& path);
Result<LibraryView> library_set_reference(const WorkLock& lock, const std::string& id, bool reference);

std::span<const CommandRow> library_commands();

}  // namespace vrn::commands
