/*
 * Takes a set of changes to one item through loading, changing in memory and writing.
 * save_library_item works on a copy of the loaded pack, while SaveState holds the parts twice, as
 * loaded and as changed, so that take_changed_parts can tell which texts differ. Part changes come
 * before field changes, snippets go back into the edits before the category edits are rebuilt, and
 * the title and price detail are refreshed last. write_saved_item then does the writing, with the
 * old pack and the original files kept at hand to undo a half-done swap.
 */
#include "core/content/items/save.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/content/items/delete.hpp"
#include "core/content/items/fields.hpp"
#include "core/content/packs/folders.hpp"
#include "core/content/packs/json.hpp"
#include "core/content/packs/store.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What this module says to the user.
constexpr struct {
    // The placeholders are filled in the order of the arguments at each call; not_a_number, for
    // one, takes the field's group, its label and then the refused value.
    std::string_view unknown_part = "Unknown part {}.";
    std::string_view unknown_field = "Unknown field {}.";
    std::string_view root_must_stay = "{}: the outermost element has to stay <{}>.";
    std::string_view not_a_number = "{} - {}: \"{}\" is not a number of zero or more.";
    std::string_view not_a_bool = "{}: expected true or false.";
    std::string_view bad_text = "{}: cannot be empty or contain < > \".";
    std::string_view bad_category = "\"{}\" is not a valid category name (letters, digits and underscores only).";
    std::string_view element_gone = "{}: the element it belongs to is no longer in the XML.";
} itemsave_texts;

// update_item_record knows a change of the shop name by this ending of its field id, so it has to
// stay in step with the path the shop fields use for the name.
constexpr std::string_view shop_name_suffix = "|storeData/name";
constexpr std::string_view english_field_prefix = "l10n|";
// Must stay the beginning of the text detail_with_price writes for a price, or the old price would
// no longer be recognised and would stay beside the new one.
constexpr std::string_view price_piece_prefix = "price ";
constexpr std::string_view detail_separator = ", ";
constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";
// Beside each written file while a save swaps it; a '.' and '~' no saved file of the game ends in.
constexpr std::string_view new_text_suffix = ".saving~";
constexpr std::string_view old_text_suffix = ".replaced~";

// The pattern is only known at run time to fmt, so a placeholder without an argument throws
// instead of failing the build.
std::string format_text(std::string_view pattern, auto&&... args) {
    return fmt::format(fmt::runtime(pattern), std::forward<decltype(args)>(args)...);
}

// The item's parts as loaded and as the save has changed them so far, and what the save writes.
struct SaveState {
    // current starts as a copy of loaded and is never resized or reordered, so the same index
    // means the same part in both.
    std::vector<ItemPart> loaded;
    std::vector<ItemPart> current;
    std::vector<ItemField> fields;  // the table as stored
    // Pairs of text key and new English text. They belong to the pack and not to a part, so they
    // wait here until update_item_record stores them.
    std::vector<std::pair<std::string, std::string>> english_changes;
};

// A new file text and where it goes.
struct FileWrite {
    fs::path target;
    std::string text;
};

// The pointer allows the part's text to be replaced in place, which is how later changes get to
// see earlier ones.
ItemPart* find_current(SaveState& state, std::string_view id) {
    for (ItemPart& part : state.current) {
        if (part.id == id) return &part;
    }
    return nullptr;
}

// Drops a carriage return only when a line feed follows it, so "a\r\nb" becomes "a\nb" while a
// lone '\r' stays.
std::string without_carriage_returns(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

// The qualified name is returned, prefix included, so a changed namespace prefix counts as a
// changed root. A document without a root gives an empty string.
Result<std::string> root_tag(std::string_view text, std::string_view label) {
    auto doc = parse_xml(text, label);
    if (!doc) return fail(std::move(doc.error()));
    return std::string(doc->root() ? doc->root().qname() : std::string_view());
}

Status apply_part_change(SaveState& state, const ItemChange& change) {
    ItemPart* part = find_current(state, change.id);
    if (!part) return fail_msg(format_text(itemsave_texts.unknown_part, change.id));
    std::string text = without_carriage_returns(change.value);
    // Only snippets are trimmed; a file keeps the white space around its root, such as a last line
    // feed.
    if (part->id.starts_with(edit_part_prefix)) text = std::string(trim_white_space(text));
    auto new_root = root_tag(text, part->label);
    if (!new_root) return fail(std::move(new_root.error()));
    auto old_root = root_tag(part->text, part->label);
    if (!old_root) return fail(std::move(old_root.error()));
    // The comparison comes before the assignment, so a refused change leaves the part's text as it
    // was.
    if (*new_root != *old_root) return fail_msg(format_text(itemsave_texts.root_must_stay, part->label, *old_root));
    part->text = std::move(text);
    return {};
}

// Optional sign, digits with an optional fraction, an optional exponent.
bool reads_as_decimal(std::string_view text) {
    // The digits on both sides of the point are counted together, so "5.", ".5" and "+2e3" pass,
    // while "." has none and fails. "1e" fails for want of exponent digits, and "12 kg" because
    // the reading stops before the end of the text.
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t from = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        return at - from;
    };
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t count = digits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        count += digits();
    }
    if (count == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (digits() == 0) return false;
    }
    return at == text.size();
}

// The form is checked first so that only plain decimals reach read_game_decimal. The finite test
// then refuses a value too large to hold, and the last test lets zero itself through.
bool is_number_of_zero_or_more(std::string_view text) {
    const auto value = reads_as_decimal(text) ? read_game_decimal(text) : std::nullopt;
    return value && std::isfinite(*value) && !(*value < 0);
}

Status check_field_value(const ItemField& field, std::string_view value) {
    switch (field.kind) {
        case FieldKind::Number:
            if (is_number_of_zero_or_more(value)) return {};
            return fail_msg(format_text(itemsave_texts.not_a_number, field.group, field.label, value));
        case FieldKind::Bool:
            if (value == "true" || value == "false") return {};
            return fail_msg(format_text(itemsave_texts.not_a_bool, field.label));
        case FieldKind::Text:
            // An angle bracket or a double quote anywhere refuses the text, and so does an empty
            // value; the caller has already trimmed it, so blanks alone count as empty.
            if (!value.empty() && value.find_first_of("<>\"") == std::string_view::npos) return {};
            return fail_msg(format_text(itemsave_texts.bad_text, field.label));
    }
    return {};
}

// Serves every target kind that has a part_id. The element is looked up in the current text, after
// any part changes, so a field whose element the user has just deleted from the XML is refused
// instead of being written elsewhere.
template <class Where>
Status write_into_part(SaveState& state, const ItemField& field, const Where& where, std::string_view value) {
    ItemPart* part = find_current(state, where.part_id);
    if (!part) return fail_msg(format_text(itemsave_texts.element_gone, field.label));
    auto written = write_field_value(part->text, part->label, where, field.label, value);
    if (!written) return fail(std::move(written.error()));
    part->text = std::move(*written);
    return {};
}

Status apply_field_change(SaveState& state, const ItemChange& change) {
    // The table was built from the loaded parts and is not rebuilt during the save, so ids keep
    // the meaning they had before any part was changed.
    const ItemField* field = find_field(state.fields, change.id);
    if (!field) return fail_msg(format_text(itemsave_texts.unknown_field, change.id));
    const std::string value(trim_white_space(change.value));
    // The trimmed value is both what is checked and what is stored.
    if (Status valid = check_field_value(*field, value); !valid) return valid;
    return std::visit(
        [&](const auto& where) -> Status {
            // An English text has no part to write into, which is why this target needs a branch
            // of its own.
            if constexpr (std::is_same_v<std::decay_t<decltype(where)>, target::EnglishText>) {
                state.english_changes.emplace_back(where.key, value);
                return {};
            } else {
                return write_into_part(state, *field, where, value);
            }
        },
        field->target);
}

// Runs after all changes because fields rewrite texts that were parsed earlier. It covers the
// untouched parts too, so one of those that does not parse also ends the save.
Status check_every_part(const SaveState& state) {
    for (const ItemPart& part : state.current) {
        if (auto doc = parse_xml(part.text, part.label); !doc) return fail(std::move(doc.error()));
    }
    return {};
}

// A non-negative decimal number, a leading '+' allowed.
std::optional<std::size_t> edit_position(std::string_view digits) {
    const auto position = read_plain_unsigned(digits, SIZE_MAX);
    if (!position) return std::nullopt;
    return static_cast<std::size_t>(*position);
}

void set_edit_snippet(Item& item, std::string_view digits, std::string text) {
    const auto position = edit_position(digits);
    // An id that gives no usable index is passed over without an error, and the bounds test has to
    // come before the edit is accessed.
    if (!position || *position >= item.edits.size()) return;
    std::visit(
        [&text](auto& edit) {
            using E = std::decay_t<decltype(edit)>;
            if constexpr (std::is_same_v<E, edit::Child> || std::is_same_v<E, edit::Height> ||
                          std::is_same_v<E, edit::Mission> || std::is_same_v<E, edit::Effect>) {
                edit.xml = std::move(text);
            }
        },
        item.edits[*position]);
}

// Snippet changes go into the item; file changes are returned to be written.
Result<std::vector<FileWrite>> take_changed_parts(const SaveState& state, const fs::path& library_root,
                                                  std::string_view pack_id, Item& item) {
    std::vector<FileWrite> writes;
    for (std::size_t i = 0; i < state.current.size(); ++i) {
        const ItemPart& part = state.current[i];
        // A part whose text ends up equal to the loaded one causes no write, even if it was sent
        // as a change.
        if (part.text == state.loaded[i].text) continue;
        const std::string_view id = part.id;
        if (id.starts_with(file_part_prefix)) {
            auto target = pack_file_path(library_root, pack_id, id.substr(file_part_prefix.size()));
            if (!target) return fail(std::move(target.error()));
            writes.push_back(FileWrite{std::move(*target), part.text});
        } else if (id.starts_with(edit_part_prefix)) {
            set_edit_snippet(item, id.substr(edit_part_prefix.size()), part.text);
        }
    }
    return writes;
}

// fill_type_price relies on this test before its std::get, which would throw for an edit that is
// not a Child.
bool is_fill_type_definition(const Edit& edit) {
    const auto* child = std::get_if<edit::Child>(&edit);
    return child && child->doc == DocKind::Fill && child->parent.size() == 1 && child->parent[0].tag == "fillTypes";
}

// Reads the snippets in the item's edits, so changed texts must already be back there. The first
// definition whose economy element carries a price decides; one that does not parse or has no
// price is passed over.
std::optional<std::string> fill_type_price(const Item& item) {
    for (const Edit& edit : item.edits) {
        if (!is_fill_type_definition(edit)) continue;
        const auto doc = parse_xml(std::get<edit::Child>(edit).xml, "fill type");
        if (!doc || !doc->root()) continue;
        // The root's own name is tested separately, before the search among its descendants. An
        // empty node stands for not found.
        XmlNode economy = doc->root().name() == "economy" ? doc->root() : XmlNode();
        for (const XmlNode node : doc->root().descendants()) {
            // Stops at the first economy element in the order of the walk, so a later one cannot
            // replace it.
            if (economy) break;
            if (node.is_element() && node.name() == "economy") economy = node;
        }
        if (!economy) continue;
        if (const auto price = economy.attribute("pricePerLiter")) return std::string(*price);
    }
    return std::nullopt;
}

// Puts the new price first and drops old price pieces. For "price 0.5/l, 3 fields" and "0.7", the
// first piece ends at 11 and is dropped, the next starts at 13 and is kept, giving "price 0.7/l, 3
// fields". An empty detail gives the price alone.
std::string detail_with_price(std::string_view detail, std::string_view price) {
    std::string joined = format_text("price {}/l", price);
    std::size_t from = 0;
    while (from <= detail.size()) {
        std::size_t to = detail.find(detail_separator, from);
        if (to == std::string_view::npos) to = detail.size();
        const std::string_view piece = detail.substr(from, to - from);
        if (!piece.empty() && !piece.starts_with(price_piece_prefix)) {
            joined += detail_separator;
            joined += piece;
        }
        // After the last piece this moves past the end of the detail, which ends the loop.
        from = to + detail_separator.size();
    }
    return joined;
}

// Finds the text key the item's title comes from, so that a new English text for that key can also
// become the title. A fill snippet with a keyed title goes before the shop name.
std::optional<std::string> title_key(const Item& item, const std::vector<ItemField>& fields) {
    for (const Edit& edit : item.edits) {
        const auto* child = std::get_if<edit::Child>(&edit);
        if (!child || child->doc != DocKind::Fill) continue;
        const auto doc = parse_xml(child->xml, "snippet");
        if (!doc || !doc->root()) continue;
        const auto title = doc->root().attribute("title");
        if (title && title->starts_with(kTextKeyPrefix)) return std::string(title->substr(kTextKeyPrefix.size()));
    }
    for (const ItemField& field : fields) {
        if (!field.label.starts_with(shop_name_label)) continue;
        // The first shop name field decides. If its id lacks the prefix, the name is not kept
        // under a text key, and there is no key to return.
        if (!field.id.starts_with(english_field_prefix)) return std::nullopt;
        return field.id.substr(english_field_prefix.size());
    }
    return std::nullopt;
}

// Must run after the snippets are back in the item, since both the price and the title key are
// read from its edits.
void update_item_record(Pack& pack, Item& item, const SaveState& state, const ItemChanges& changes) {
    item.edited = true;
    if (item.kind == "fill") {
        if (const auto price = fill_type_price(item)) item.detail = detail_with_price(item.detail, *price);
    }
    for (const ItemChange& change : changes.fields) {
        if (!change.id.ends_with(shop_name_suffix)) continue;
        item.title = std::string(trim_white_space(change.value));
        break;
    }
    const auto key = title_key(item, state.fields);
    // Each text is stored in the pack whether or not it is the title's; a later change to the same
    // key replaces an earlier one. A matching key overrides the title set from the shop name
    // above.
    for (const auto& [text_key, text] : state.english_changes) {
        if (key && text_key == *key) item.title = text;
        pack.l10n["en"][text_key] = text;
    }
}

// The bytes to write: the text, after a byte-order mark when the file it replaces began with one.
std::string bytes_keeping_bom(const fs::path& target, std::string_view text) {
    // Reads the target itself, so it has to happen before the swap moves that file away. A target
    // that is missing or cannot be read gets no mark.
    const auto head = read_head_of_file(target, utf8_bom.size());
    const bool had_bom = head && *head == utf8_bom;
    return had_bom ? std::string(utf8_bom) + std::string(text) : std::string(text);
}

fs::path beside(const fs::path& target, std::string_view suffix) {
    fs::path path = target;
    // += lengthens the file name where / would add a folder level: "a/b.xml" becomes
    // "a/b.xml.saving~". The result stays in the same folder, so moving it into place is a plain
    // rename.
    path += utf8_path(suffix);
    return path;
}

// Errors are ignored because this is cleaning up after a failure that is already being reported,
// and some of the files may have been renamed away.
void remove_files(const std::vector<fs::path>& files) {
    for (const fs::path& file : files) (void)file_ops().remove(file);
}

// Puts the originals back in reverse order; what cannot be moved back stays beside its file.
void undo_swaps(const std::vector<fs::path>& swapped, const std::vector<bool>& had_original) {
    // The index is lowered right after the test, so with two entries it runs 1, 0 and with none
    // the body is never entered.
    for (std::size_t i = swapped.size(); i-- > 0;) {
        if (had_original[i]) {
            (void)file_ops().rename(beside(swapped[i], old_text_suffix), swapped[i]);
        } else {
            (void)file_ops().remove(swapped[i]);
        }
    }
}

// Moves each new text over its file, keeping the original beside it until all are in place.
Status swap_in_new_texts(const std::vector<FileWrite>& writes) {
    std::vector<fs::path> swapped;
    std::vector<bool> had_original;
    for (const FileWrite& write : writes) {
        std::error_code ec;
        // symlink_status looks at a link itself and not at what it leads to, so a link with a
        // missing target still counts as an original to keep.
        const bool exists = fs::exists(fs::symlink_status(write.target, ec));
        if (exists) {
            if (std::error_code moved = file_ops().rename(write.target, beside(write.target, old_text_suffix))) {
                // The current file is not in the lists yet, which is right: its original has not
                // moved, so only the earlier files need undoing.
                undo_swaps(swapped, had_original);
                return fail(io_error(write.target, moved));
            }
        }
        // Noted before the second rename, so that if that one fails, undo_swaps also puts back the
        // original just moved aside.
        swapped.push_back(write.target);
        had_original.push_back(exists);
        if (std::error_code moved = file_ops().rename(beside(write.target, new_text_suffix), write.target)) {
            undo_swaps(swapped, had_original);
            return fail(io_error(write.target, moved));
        }
    }
    // Originals are deleted only once no rename can fail any more. A deletion that fails leaves a
    // spare file behind but does not fail the save.
    for (std::size_t i = 0; i < swapped.size(); ++i) {
        if (had_original[i]) (void)file_ops().remove(beside(swapped[i], old_text_suffix));
    }
    return {};
}

Status write_new_texts(const std::vector<FileWrite>& writes, std::vector<fs::path>& written) {
    for (const FileWrite& write : writes) {
        const fs::path temporary = beside(write.target, new_text_suffix);
        if (std::error_code ec = file_ops().write_file(temporary, bytes_keeping_bom(write.target, write.text)))
            return fail(io_error(write.target, ec));
        // The list tells the caller, also after a failure, which finished temporaries it has to
        // remove.
        written.push_back(temporary);
    }
    return {};
}

// New texts to temporaries, pack.json replaced, temporaries renamed into place. A failure at any
// step puts back what the earlier steps changed, old pack.json included.
Status write_saved_item(const fs::path& library_root, const Pack& before, const Pack& after,
                        const std::vector<FileWrite>& writes) {
    std::vector<fs::path> temporaries;
    Status status = write_new_texts(writes, temporaries);
    // pack.json goes before the swap because at this point a failure leaves only temporaries to
    // delete. In the other order, the item's files would already have changed.
    if (status) status = write_pack_json(library_root, after);
    if (!status) {
        remove_files(temporaries);
        return status;
    }
    if (Status swapped = swap_in_new_texts(writes); !swapped) {
        (void)write_pack_json(library_root, before);
        // The temporaries already renamed are gone under these names; this clears the ones the
        // swap did not reach.
        remove_files(temporaries);
        return swapped;
    }
    return {};
}

// Parts go first so that a field value is written into the new text of its part. The other way
// round, a part's new text would overwrite the field's value.
Status apply_changes(SaveState& state, const ItemChanges& changes) {
    for (const ItemChange& change : changes.parts) {
        if (Status applied = apply_part_change(state, change); !applied) return applied;
    }
    for (const ItemChange& change : changes.fields) {
        if (Status applied = apply_field_change(state, change); !applied) return applied;
    }
    return check_every_part(state);
}

// A refused fruit list can come after the fill list was already replaced; the caller must then
// drop the item, as save_library_item does with its copy of the pack.
Status apply_categories(Item& item, const ItemChanges& changes) {
    if (changes.fill_categories) {
        if (Status set = set_item_categories(item, fill_category_list, *changes.fill_categories); !set) return set;
    }
    if (changes.fruit_categories) return set_item_categories(item, fruit_category_list, *changes.fruit_categories);
    return {};
}

// Takes upper case only, because set_item_categories raises ASCII letters before it asks.
bool is_category_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Edits of the same list that set an attribute do not match and so survive when the categories are
// replaced.
bool is_category_list_edit(const Edit& edit, const CategoryList& list) {
    const auto* entry = std::get_if<edit::List>(&edit);
    return entry && entry->doc == list.doc && !entry->attr && !entry->path.empty() &&
           entry->path.front().tag == list.list_tag;
}

}  // namespace

Status set_item_categories(Item& item, const CategoryList& list, const std::vector<std::string>& names) {
    // The names are gathered here before item.edits is touched, which is what keeps the item whole
    // when one is refused. " grain ", "Grain", "" and "BULK" give GRAIN and BULK.
    std::vector<std::string> categories;
    for (const std::string& given : names) {
        const std::string_view trimmed = trim_white_space(given);
        if (trimmed.empty()) continue;
        std::string name(trimmed);
        for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if (!std::ranges::all_of(name, is_category_char))
            return fail_msg(format_text(itemsave_texts.bad_category, trimmed));
        if (std::ranges::find(categories, name) == categories.end()) categories.push_back(std::move(name));
    }
    // Removing edits shifts the positions of those behind them, so part ids made before this call
    // may no longer fit. The new entries go to the end of the list.
    std::erase_if(item.edits, [&list](const Edit& edit) { return is_category_list_edit(edit, list); });
    for (std::string& name : categories) {
        edit::List entry;
        entry.doc = list.doc;
        entry.path = {Step(std::string(list.list_tag)), Step(std::string(list.entry_tag), "name", std::move(name))};
        entry.create = true;
        item.edits.emplace_back(std::move(entry));
    }
    return {};
}

Result<ItemPage> save_library_item(const fs::path& library_root, std::string_view pack_id, std::string_view key,
                                   const ItemChanges& changes, const std::optional<fs::path>& game_dir) {
    auto loaded = load_pack(library_root, pack_id);
    if (!loaded) return fail(std::move(loaded.error()));
    // Changes go to a copy, so *loaded stays as read and can be written back if the swap fails.
    // item points into this copy.
    Pack pack = *loaded;
    Item* item = find_item(pack, key);
    if (!item) return fail_msg(std::string(item_gone_text));

    SaveState state;
    state.loaded = item_parts(library_root, pack.id, *item);
    state.current = state.loaded;
    // Must be built before any change is applied, since the field ids in the request refer to the
    // stored texts.
    state.fields = build_field_table(pack, *item, state.loaded);
    if (Status applied = apply_changes(state, changes); !applied) return fail(std::move(applied.error()));
    // Has to come before apply_categories: snippets are put back by position. If a category edit
    // at 0 were removed first, the snippet of "edit:1" would sit at 0 and its new text would miss
    // it.
    auto writes = take_changed_parts(state, library_root, pack.id, *item);
    if (!writes) return fail(std::move(writes.error()));
    if (Status set = apply_categories(*item, changes); !set) return fail(std::move(set.error()));
    update_item_record(pack, *item, state, changes);

    if (Status written = write_saved_item(library_root, *loaded, pack, *writes); !written)
        return fail(std::move(written.error()));
    // The page is built from the library after the write, not from the copy in memory, so it shows
    // what was really stored.
    return build_item_page(library_root, pack.id, key, game_dir);
}

}  // namespace vrn
