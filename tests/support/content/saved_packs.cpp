/*
 * Makes items and packs in memory and then lays a pack out on disk. The two item builders feed
 * saved_pack, whose result goes to write_saved_pack together with the file contents.
 */
#include "support/content/saved_packs.hpp"

#include <fmt/format.h>

#include "core/content/packs/json.hpp"
#include "support/system/tempdir.hpp"

namespace vrn::test {

Item saved_store_item(std::string_view name, std::string_view store_xml, std::vector<std::string> more_files) {
    Item item;
    item.kind = "store";
    item.name = std::string(name);
    item.key = "store:" + item.name;
    item.group = "placeable";
    // The same path goes first in the files and into the edit's xmlFilename, so both must change
    // together. It enters the XML unescaped and must hold no quote or ampersand.
    item.files.emplace_back(store_xml);
    item.files.insert(item.files.end(), more_files.begin(), more_files.end());
    item.edits.push_back(edit::Child{
        DocKind::Store, {}, fmt::format(R"(<storeItem xmlFilename="{}"/>)", store_xml), {"xmlFilename"}, std::nullopt});
    return item;
}

Item saved_fill_item(std::string_view name, std::vector<std::string> files) {
    Item item;
    item.kind = "fill";
    item.name = std::string(name);
    item.key = "fill:" + item.name;
    item.group = "product";
    item.files = std::move(files);
    return item;
}

Pack saved_pack(std::string id, std::string title, std::vector<Item> items) {
    Pack pack;
    pack.id = std::move(id);
    pack.title = std::move(title);
    // Fixed values keep the pack's own fields the same from run to run.
    pack.source = "Source Map";
    pack.version = "1.0.0.0";
    pack.author = "Tester";
    pack.created = "20260101-120000";
    pack.items = std::move(items);
    return pack;
}

void write_saved_pack(const std::filesystem::path& dir, const Pack& pack,
                      const std::vector<std::pair<std::string, std::string>>& files) {
    write_bytes(dir / "pack.json", serialize_pack(pack));
    // The contents come from the caller's list, not from the pack's items; a file an item names
    // but the list omits is not written.
    for (const auto& [path, bytes] : files) write_bytes(dir / "files" / path, bytes);
}

}  // namespace vrn::test
