#pragma once
// The mod descriptor's texts (titles and descriptions in every language, author, version) and
// the small text-editing helpers the other descriptor editors share: finding an element by name
// or by block key, reading an element's text, replacing an element's content, writing a text
// plain or as CDATA, and setting a child of the root. Every edit rewrites only the span that
// changes; the file is parsed only to find where elements stand.
//
// Block keys: "mod" is the root element; "map:<n>" is the n-th <map> element (from 0, document
// order, any depth) that carries a configFilename attribute.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/base/files.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/store/change.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

// The descriptor's file name.
inline constexpr std::string_view kModDescFileName = "modDesc.xml";

// The refusal of every descriptor editor when a "map:<n>" key names no map entry any more.
inline constexpr std::string_view map_entry_gone_text = "modDesc.xml no longer has that map.";

struct LangText {
    std::string lang;   // the language element's tag name
    std::string value;  // its element_text

    bool operator==(const LangText&) const = default;
};

struct TextBlock {
    std::string key;     // "mod" or "map:<n>"
    std::string map_id;  // the <map> element's id; empty for the mod
    std::vector<LangText> title;
    std::vector<LangText> description;

    bool operator==(const TextBlock&) const = default;
};

struct ModTexts {
    std::string author;
    std::string version;
    std::vector<TextBlock> blocks;  // the mod first, then the map entries in key order

    bool operator==(const ModTexts&) const = default;
};

// One text to set; an empty value (after trimming) takes the language's text out.
struct TextChange {
    std::string key;
    std::string field;  // "title" or "description"
    std::string lang;   // two lower-case letters
    std::string value;
};

struct TextChanges {
    std::optional<std::string> author;   // none: untouched
    std::optional<std::string> version;  // none: untouched
    std::vector<TextChange> texts;
};

void to_json(nlohmann::ordered_json& json, const LangText& text);
void to_json(nlohmann::ordered_json& json, const TextBlock& block);
void to_json(nlohmann::ordered_json& json, const ModTexts& texts);

// ---- texts of the descriptor ----

Result<ModTexts> read_mod_texts(const std::filesystem::path& mod_dir);
// Applies the changes in memory, all or nothing; writes nothing.
Result<std::string> apply_text_changes(std::string_view text, const TextChanges& changes);
// Plans the changes to the folder's modDesc.xml; when the text changed it must still read as a
// map descriptor. None when nothing changes. Writes nothing.
Result<std::optional<PlannedWrite>> plan_mod_texts(const std::filesystem::path& mod_dir, const TextChanges& changes);
// Plans, then writes the descriptor through the backup in the form it was read in. True when the
// file was written.
Result<bool> save_mod_texts(const std::filesystem::path& mod_dir, Backup& backup, const TextChanges& changes);

// Brings the library entry of the map up to date with the folder's modDesc.xml: title, author,
// version and descVersion read again for the chosen map, a chosen map that is gone cleared, library saved.
Status refresh_library_entry(std::string_view map_id, const std::filesystem::path& work_dir);
Status refresh_library_entry_in(const std::filesystem::path& data_dir, std::string_view map_id,
                                const std::filesystem::path& work_dir);
// refresh_library_entry after a change that stands: the change is not undone when the entry cannot
// be brought up to date, so its problem is a warning to show beside the change, or none.
std::optional<std::string> refresh_after_change(std::string_view map_id, const std::filesystem::path& work_dir);

// ---- shared helpers ----

// "\r\n" when the text holds one anywhere, else "\n".
std::string_view text_line_ending(std::string_view text);

// First child element with that local name, or an empty node.
XmlNode child_named(const XmlNode& element, std::string_view name);
// The element's direct text children (plain and CDATA) joined, trimmed, "\r\n" made "\n".
std::string element_text(const XmlNode& element);
// Tag name and element_text of every child element; an empty node gives an empty list.
std::vector<LangText> lang_texts(const XmlNode& element);
// Every <map> element with a configFilename attribute, in document order.
std::vector<XmlNode> map_entry_nodes(const XmlDocument& doc);
// "mod" -> the root; "map:<n>" ('+' allowed) -> that map entry; anything else an empty node.
XmlNode element_for_key(const XmlDocument& doc, std::string_view key);
std::size_t count_child_elements(const XmlNode& element);

// Replaces the content of the element [start, end) by `body` (inserted as it is); a
// self-closing element is opened and closed with `tag`.
std::string set_element_body(std::string_view text, std::size_t start, std::size_t end, std::string_view tag,
                             std::string_view body);
// The body to write for a text: plain when it holds no '<', '&' or line break and CDATA is not
// asked for, else a CDATA section with "]]>" split. Line breaks use `eol`.
std::string xml_text_block(std::string_view value, bool keep_cdata, std::string_view eol);
// Sets the text (escaped, never CDATA) of the root's child `name`, appending the child when
// missing.
Result<std::string> set_root_child_text(std::string_view text, std::string_view name, std::string_view value);

// ---- the descriptor as an editable text (shared by the descriptor editors) ----

// A text file read for editing: `doc.text` is what is parsed and edited; `prefix` is white space
// that stood before the XML declaration and is written back in front of it.
struct DescText {
    TextDoc doc;
    std::string prefix;
};
Result<DescText> read_desc_text(const std::filesystem::path& path);
// The write of the text in the form the file was read in (prefix, byte-order mark, Latin-1). A
// text Latin-1 cannot hold fails here, before anything is written.
Result<PlannedWrite> planned_desc_write(const std::filesystem::path& path, const DescText& desc, std::string_view text);

bool is_game_version(std::string_view trimmed);
// "\"{v}\" is not a version the game takes. ..."
std::string version_error(std::string_view trimmed);

}  // namespace vrn
