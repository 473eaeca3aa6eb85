/*
 * Builds library items that carry a single definition edit, and takes items through a save and
 * load to list their parts. The fill and tree builders differ only in the kind, document and list
 * tag they hand to definition_item.
 */
#include "support/content/edited_items.hpp"

#include <cstdlib>
#include <iostream>

#include <fmt/format.h>

#include "core/content/packs/store.hpp"
#include "support/content/saved_packs.hpp"

namespace vrn::test {

namespace {

Item definition_item(std::string_view kind, std::string_view name, DocKind doc, std::string_view list_tag,
                     std::string definition) {
    Item item;
    item.kind = std::string(kind);
    item.name = std::string(name);
    // Kind and name are joined unchanged: "fill" and "flour" give "fill:flour", whatever name the
    // definition's XML carries.
    item.key = fmt::format("{}:{}", kind, name);
    item.edits.push_back(
        edit::Child{doc, {Step(std::string(list_tag))}, std::move(definition), {"name"}, std::nullopt});
    return item;
}

}  // namespace

Item fill_definition_item(std::string_view name, std::string definition) {
    return definition_item("fill", name, DocKind::Fill, "fillTypes", std::move(definition));
}

Item tree_definition_item(std::string_view name, std::string definition) {
    return definition_item("tree", name, DocKind::Trees, "treeTypes", std::move(definition));
}

std::vector<ItemPart> saved_item_parts(const std::filesystem::path& library_root, const Pack& pack,
                                       const std::vector<std::pair<std::string, std::string>>& files,
                                       std::size_t index) {
    // The folder is named after the pack's id because load_pack is given that same id to find it.
    write_saved_pack(library_root / pack.id, pack, files);
    const auto loaded = load_pack(library_root, pack.id);
    if (!loaded) {
        std::cerr << "load_pack: " << loaded.error().message() << '\n';
        std::abort();
    }
    // The item comes from the loaded pack, not from the one passed in, so the parts show what was
    // read back from disk. at() checks the index, so it must be below the number of loaded items.
    return item_parts(library_root, pack.id, loaded->items.at(index));
}

}  // namespace vrn::test
