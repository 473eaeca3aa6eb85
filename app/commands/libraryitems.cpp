/*
 * Answers the front end's calls about items in the library: JSON arguments become records, the
 * library folder is found, and the item and pack functions do the work. The game folder is read
 * from the settings again in each call that needs it, so nothing is kept between calls. The first
 * error ends a command, except in the bulk removal, which collects one line per failed item and
 * goes on. Both removals list the packs only after deleting, so their answer shows the library as
 * it then stands.
 */
#include "app/commands/libraryitems.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/shell/command.hpp"
#include "core/base/datadir.hpp"
#include "core/base/jsonread.hpp"
#include "core/base/unicode.hpp"
#include "core/content/items/delete.hpp"
#include "core/content/items/libpictures.hpp"
#include "core/formats/picture/picture_json.hpp"
#include "core/store/settings.hpp"

namespace vrn {

using Json = nlohmann::ordered_json;

// The chained reads hand back the record and not a status, so a missing key comes out only through
// done(); its result has to be returned.
Status decode_json(const Json& json, ItemChange& out) {
    JsonRecord record(json, "ItemChange");
    record.required("id", out.id).required("value", out.value);
    return record.done();
}

Status decode_json(const Json& json, ItemChanges& out) {
    JsonRecord record(json, "ItemChanges");
    record.defaulted("fields", out.fields).defaulted("parts", out.parts);
    record.defaulted("fill_categories", out.fill_categories).defaulted("fruit_categories", out.fruit_categories);
    return record.done();
}

Status decode_json(const Json& json, ItemRef& out) {
    JsonRecord record(json, "ItemRef");
    record.required("pack_id", out.pack_id).required("key", out.key);
    return record.done();
}

void to_json(Json& json, const ItemsRemoved& result) {
    json = Json::object();
    json["packs"] = result.packs;
    json["removed"] = result.removed;
    json["failed"] = result.failed;
}

}  // namespace vrn

namespace vrn::commands {

namespace fs = std::filesystem;

namespace {

// Goes through u8string because a path built from plain char text is read in the system code page
// on Windows, which would garble names outside it.
fs::path utf8_path(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

// The game folder the settings name, trimmed; none when blank.
Result<std::optional<std::string>> settings_game_dir() {
    // Three outcomes are kept apart: no data folder is an error, a blank setting is success with
    // an empty optional, and "  D:/Game " gives "D:/Game".
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    const Settings settings = load_settings(*data_dir);
    const std::string_view game_dir = trim_white_space(settings.game_dir);
    if (game_dir.empty()) return std::optional<std::string>();
    // The trimmed view points into the local settings, so the text is copied into a string before
    // they go away.
    return std::optional<std::string>(game_dir);
}

std::optional<fs::path> as_path(const std::optional<std::string>& dir) {
    if (!dir) return std::nullopt;
    return utf8_path(*dir);
}

// The whole library as the front end lists it after a removal.
Result<std::vector<PackSummary>> library_after(const fs::path& library_root) {
    auto game_dir = settings_game_dir();
    if (!game_dir) return fail(std::move(game_dir.error()));
    return list_packs(library_root, *game_dir);
}

}  // namespace

Result<ItemPage> library_item(const WorkLock&, const std::string& pack_id, const std::string& key) {
    auto library_root = library_root_dir();
    if (!library_root) return fail(std::move(library_root.error()));
    auto game_dir = settings_game_dir();
    if (!game_dir) return fail(std::move(game_dir.error()));
    return build_item_page(*library_root, pack_id, key, as_path(*game_dir));
}

Result<ItemPage> library_item_save(const WorkLock&, const std::string& pack_id, const std::string& key,
                                   const ItemChanges& changes) {
    auto library_root = library_root_dir();
    if (!library_root) return fail(std::move(library_root.error()));
    auto game_dir = settings_game_dir();
    if (!game_dir) return fail(std::move(game_dir.error()));
    return save_library_item(*library_root, pack_id, key, changes, as_path(*game_dir));
}

// The delete comes first and the listing second: when the listing fails, the command answers an
// error although the item has already been removed.
Result<std::vector<PackSummary>> library_item_delete(const WorkLock&, const std::string& pack_id,
                                                     const std::string& key) {
    auto library_root = library_root_dir();
    if (!library_root) return fail(std::move(library_root.error()));
    if (Status deleted = delete_library_item(*library_root, pack_id, key); !deleted)
        return fail(std::move(deleted.error()));
    return library_after(*library_root);
}

// Each item ends up in exactly one of the two tallies, so `removed` plus the size of `failed`
// equals the number of items asked. With three items of which the second fails, the answer has
// removed = 2 and one line in failed. An empty list still answers the packs.
Result<ItemsRemoved> library_items_delete(const WorkLock&, const std::vector<ItemRef>& items) {
    auto library_root = library_root_dir();
    if (!library_root) return fail(std::move(library_root.error()));
    ItemsRemoved result;
    for (const ItemRef& item : items) {
        if (Status deleted = delete_library_item(*library_root, item.pack_id, item.key); deleted) {
            ++result.removed;
        } else {
            result.failed.push_back(item.key + ": " + deleted.error().message());
        }
    }
    auto packs = library_after(*library_root);
    if (!packs) return fail(std::move(packs.error()));
    result.packs = std::move(*packs);
    return result;
}

Result<PictureData> library_image(const std::string& pack_id, const std::string& path, std::uint64_t size) {
    auto library_root = library_root_dir();
    if (!library_root) return fail(std::move(library_root.error()));
    // Clamped before the cast, since narrowing alone would wrap: 4294967296 would become 0, while
    // here it becomes 4294967295.
    const auto side =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(size, std::numeric_limits<std::uint32_t>::max()));
    return library_picture(*library_root, pack_id, path, side);
}

namespace {

// The names follow the order of the function's parameters, leaving out the lock. A function that
// takes a WorkLock has Lock::Work in its row; library_image takes none and has Lock::None.
constexpr CommandRow library_item_rows[] = {
    command<&library_image>("library_image", {"packId", "path", "size"}, Lock::None),
    command<&library_item>("library_item", {"packId", "key"}, Lock::Work),
    command<&library_item_delete>("library_item_delete", {"packId", "key"}, Lock::Work),
    command<&library_item_save>("library_item_save", {"packId", "key", "changes"}, Lock::Work),
    command<&library_items_delete>("library_items_delete", {"items"}, Lock::Work),
};

}  // namespace

std::span<const CommandRow> library_item_commands() { return library_item_rows; }

}  // namespace vrn::commands
