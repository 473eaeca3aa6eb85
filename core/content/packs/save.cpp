#include "core/content/packs/save.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/content/packs/folders.hpp"
#include "core/content/packs/json.hpp"
#include "core/content/packs/store.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What this module says to the user.
constexpr struct {
    std::string_view nothing_to_save =
        "Nothing to save: this map adds nothing on top of the base game, or nothing was selected.";
    std::string_view invalid_id = "Invalid library entry.";
} packsave_texts;

// ---- choosing ----

std::optional<std::size_t> first_item_with_key(const Pack& pack, std::string_view key) {
    const auto found = std::ranges::find(pack.items, key, &Item::key);
    if (found == pack.items.end()) return std::nullopt;
    return static_cast<std::size_t>(found - pack.items.begin());
}

// Which items the chosen keys keep: each chosen item and, transitively, what its `deps` name.
std::vector<bool> selected_items(const Pack& pack, const std::vector<std::string>& keys) {
    const std::set<std::string_view> chosen(keys.begin(), keys.end());
    std::vector<std::string> stack;
    for (const Item& item : pack.items)
        if (chosen.contains(item.key)) stack.push_back(item.key);
    std::vector<bool> selected(pack.items.size(), false);
    while (!stack.empty()) {
        const std::string key = std::move(stack.back());
        stack.pop_back();
        const auto index = first_item_with_key(pack, key);
        if (!index || selected[*index]) continue;
        selected[*index] = true;
        const Item& item = pack.items[*index];
        stack.insert(stack.end(), item.deps.begin(), item.deps.end());
    }
    return selected;
}

// Texts no kept item uses go; so does a language left without packsave_texts.
void keep_used_texts(Pack& pack) {
    std::set<std::string, std::less<>> used;
    for (const Item& item : pack.items) used.insert(item.l10n.begin(), item.l10n.end());
    for (auto language = pack.l10n.begin(); language != pack.l10n.end();) {
        std::erase_if(language->second, [&](const auto& text) { return !used.contains(text.first); });
        language = language->second.empty() ? pack.l10n.erase(language) : std::next(language);
    }
}

// ---- the folders of one save ----

struct SaveFolders {
    fs::path pack;      // where the pack lives
    fs::path saving;    // where the new pack is assembled
    fs::path replaced;  // where the old pack waits while the new one is renamed into place
};

// Puts back a pack whose swap was cut off between its two renames, and clears what an earlier
// save left behind. None of this may stop the save.
void settle_earlier_save(const SaveFolders& at) {
    if (!path_entry_exists(at.pack) && path_entry_exists(at.replaced)) (void)file_ops().rename(at.replaced, at.pack);
    (void)file_ops().remove_all(at.replaced);
    (void)file_ops().remove_all(at.saving);
}

// ---- what goes into the new pack ----

// Stored path -> the previous pack's copy, for the ".xml" files of items the user edited there.
using EditedCopies = std::map<std::string, fs::path, std::less<>>;

void carry_texts(Pack& pack, const Pack& previous, const Item& edited) {
    for (const std::string& name : edited.l10n) {
        for (const auto& [language, language_texts] : previous.l10n) {
            const auto text = language_texts.find(name);
            if (text != language_texts.end()) pack.l10n[language][name] = text->second;
        }
    }
}

// Items edited in the previous pack replace their scanned selves, with their texts; their ".xml"
// files are noted to be taken from the previous pack. No readable previous pack, nothing to carry.
Result<EditedCopies> carry_library_edits(Pack& pack, const fs::path& library_root, const fs::path& previous_dir) {
    EditedCopies copies;
    const auto previous = load_pack(library_root, pack.id);
    if (!previous) return copies;
    for (const Item& edited : previous->items) {
        if (!edited.edited) continue;
        const auto index = first_item_with_key(pack, edited.key);
        if (!index) continue;
        for (const std::string& file : edited.files) {
            if (!ends_with_ascii_ci(file, ".xml")) continue;
            auto copy = stored_file_path(previous_dir, file);
            if (!copy) return fail(std::move(copy.error()));
            copies.emplace(file, std::move(*copy));
        }
        carry_texts(pack, *previous, edited);
        pack.items[*index] = edited;
    }
    return copies;
}

struct FileCopy {
    fs::path source;
    fs::path target;
};

// Each distinct stored path once, in byte order, from the first place that has it: the edited
// copy, the map, else the previous pack (whose copy may be all that is left of it).
Result<std::vector<FileCopy>> plan_file_copies(const Pack& pack, const EditedCopies& edited, const fs::path& work_dir,
                                               const SaveFolders& at) {
    std::set<std::string> stored;
    for (const Item& item : pack.items) stored.insert(item.files.begin(), item.files.end());
    std::vector<FileCopy> copies;
    copies.reserve(stored.size());
    for (const std::string& path : stored) {
        auto checked = checked_stored_path(path);
        if (!checked) return fail(std::move(checked.error()));
        const fs::path below_files = utf8_path(*checked);
        const auto noted = edited.find(path);
        fs::path source = work_dir / below_files;
        if (noted != edited.end() && path_is_file(noted->second))
            source = noted->second;
        else if (!path_is_file(source))
            source = at.pack / utf8_path(pack_files_folder) / below_files;
        copies.push_back(FileCopy{std::move(source), at.saving / utf8_path(pack_files_folder) / below_files});
    }
    return copies;
}

// The new pack, whole, in its own folder.
Status assemble(const fs::path& folder, const Pack& pack, const std::vector<FileCopy>& copies) {
    if (std::error_code ec = file_ops().create_directories(folder)) return fail(io_error(folder, ec));
    for (const FileCopy& copy : copies) {
        const fs::path parent = copy.target.parent_path();
        if (std::error_code ec = file_ops().create_directories(parent)) return fail(io_error(parent, ec));
        if (std::error_code ec = file_ops().copy_file(copy.source, copy.target)) return fail(io_error(copy.source, ec));
    }
    const fs::path json = folder / utf8_path(pack_json_name);
    if (std::error_code ec = file_ops().write_file(json, serialize_pack(pack))) return fail(io_error(json, ec));
    return {};
}

// Old pack aside, new pack in, old pack gone; a failed rename puts the old pack back. Should that
// fail too, the old pack waits beside its place and the next save puts it back.
Status swap_into_place(const SaveFolders& at) {
    const bool had_pack = path_entry_exists(at.pack);
    if (had_pack) {
        if (std::error_code ec = file_ops().rename(at.pack, at.replaced)) return fail(io_error(at.pack, ec));
    }
    if (std::error_code ec = file_ops().rename(at.saving, at.pack)) {
        if (had_pack) (void)file_ops().rename(at.replaced, at.pack);
        return fail(io_error(at.pack, ec));
    }
    if (had_pack) (void)file_ops().remove_all(at.replaced);
    return {};
}

}  // namespace

void select_pack_items(Pack& pack, const std::vector<std::string>& keys) {
    const std::vector<bool> selected = selected_items(pack, keys);
    std::vector<Item> kept;
    pack.skipped.clear();
    for (std::size_t i = 0; i < pack.items.size(); ++i) {
        if (selected[i])
            kept.push_back(std::move(pack.items[i]));
        else
            pack.skipped.push_back(pack.items[i].key);
    }
    pack.items = std::move(kept);
    std::set<std::string, std::less<>> kept_keys;
    for (const Item& item : pack.items) kept_keys.insert(item.key);
    for (Item& item : pack.items)
        std::erase_if(item.companions, [&](const std::string& key) { return !kept_keys.contains(key); });
    keep_used_texts(pack);
}

void settle_interrupted_pack_saves(const fs::path& library_root) {
    std::vector<std::string> ids;
    std::error_code ec;
    fs::directory_iterator it(library_root, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_display(it->path().filename());
        for (const std::string_view suffix : {pack_saving_suffix, pack_replaced_suffix}) {
            if (!name.ends_with(suffix)) continue;
            std::string id = name.substr(0, name.size() - suffix.size());
            if (is_valid_pack_id(id)) ids.push_back(std::move(id));
        }
    }
    for (const std::string& id : ids)
        settle_earlier_save(
            {pack_dir(library_root, id), pack_saving_dir(library_root, id), pack_replaced_dir(library_root, id)});
}

Status save_pack(Pack pack, const fs::path& work_dir, const fs::path& library_root) {
    if (pack.items.empty()) return fail_msg(std::string(packsave_texts.nothing_to_save));
    if (!is_valid_pack_id(pack.id)) return fail_msg(std::string(packsave_texts.invalid_id));
    const SaveFolders at{pack_dir(library_root, pack.id), pack_saving_dir(library_root, pack.id),
                         pack_replaced_dir(library_root, pack.id)};
    settle_earlier_save(at);
    auto edited = carry_library_edits(pack, library_root, at.pack);
    if (!edited) return fail(std::move(edited.error()));
    auto copies = plan_file_copies(pack, *edited, work_dir, at);
    if (!copies) return fail(std::move(copies.error()));
    pack.created = stamp_to_display(utc_now_stamp());
    if (Status built = assemble(at.saving, pack, *copies); !built) {
        (void)file_ops().remove_all(at.saving);
        return built;
    }
    if (Status swapped = swap_into_place(at); !swapped) {
        (void)file_ops().remove_all(at.saving);
        return swapped;
    }
    return {};
}

}  // namespace vrn
