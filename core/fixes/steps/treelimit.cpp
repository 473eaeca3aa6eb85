/*
 * Reads and sets how many trees a map allows, the maxNumTrees attribute of treeTypes in the map
 * XML. A value above the game's cap counts only with a script that modDesc.xml lists, so setting
 * one first writes the script, then lists it, and saves the number last. Reading reports both the
 * number in the XML and the one that takes effect. Every write goes through the backup.
 */
#include "core/fixes/steps/treelimit.hpp"

#include <algorithm>
#include <system_error>

#include "core/base/files.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/base/pathtext.hpp"
#include "core/store/change.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kScript =
    "-- Written by VRN Map Manager.\n"
    "-- The game caps map.treeTypes#maxNumTrees in map.xml at 30,000 (TreePlantManager.loadMapData), so\n"
    "-- on a map with more trees than that no tree can be planted. This lets the map's own value count.\n"
    "if TreePlantManager ~= nil and not TreePlantManager.vrnTreeLimitInstalled then\n"
    "    TreePlantManager.vrnTreeLimitInstalled = true\n"
    "    TreePlantManager.loadMapData = Utils.overwrittenFunction(TreePlantManager.loadMapData, function(self, "
    "superFunc, xmlFile, ...)\n"
    "        local result = superFunc(self, xmlFile, ...)\n"
    "        local wanted = xmlFile ~= nil and getXMLInt(xmlFile, \"map.treeTypes#maxNumTrees\") or nil\n"
    "        if wanted ~= nil and self.maxNumTrees ~= nil and wanted > self.maxNumTrees then\n"
    "            self.maxNumTrees = wanted\n"
    "            Logging.info(\"VRN Map Manager: tree limit raised to %d (map.xml)\", wanted)\n"
    "        end\n"
    "        return result\n"
    "    end)\n"
    "end\n";

// The first treeTypes element at any depth, the root included.
XmlNode tree_element(const XmlDocument& doc) {
    const XmlNode root = doc.root();
    if (root.name() == "treeTypes") return root;
    for (const XmlNode node : root.descendants())
        if (node.is_element() && node.name() == "treeTypes") return node;
    return {};
}

// An unsigned 32-bit decimal, optionally after one "+"; 0 counts as 1.
std::optional<std::uint32_t> parse_limit(std::string_view text) {
    const auto value = read_game_u32(text);
    if (!value) return std::nullopt;
    // Agrees with set_tree_limit, which never stores less than 1.
    return std::max<std::uint32_t>(*value, 1);
}

// Accepts either kind of slash, any ASCII case and surrounding white space, so an entry typed by
// hand is recognised too.
bool names_script(std::string_view filename) {
    std::string path(trim_white_space(filename));
    std::replace(path.begin(), path.end(), '\\', '/');
    return iequals_ascii(path, tree_script_file);
}

Status write_recorded(Backup& backup, const fs::path& path, std::string_view bytes) {
    return apply_planned_write(backup, {path, std::string(bytes)});
}

// The script file, unless it is there with these very bytes; true when it was written.
Result<bool> write_script(const fs::path& mod_dir, Backup& backup) {
    const fs::path path = mod_dir / utf8_path(tree_script_file);
    // A file that is missing, unreadable or different is written; false means it was already
    // right, not that something failed.
    if (const auto bytes = read_file(path); bytes && *bytes == kScript) return false;
    if (Status written = write_recorded(backup, path, kScript); !written) return fail(std::move(written.error()));
    return true;
}

// Does not look for an existing entry. The caller asks tree_script_registered first, or a second
// sourceFile line would be added.
Status list_script(const fs::path& mod_dir, Backup& backup) {
    const fs::path path = mod_dir / "modDesc.xml";
    auto doc = read_text_doc(path);
    if (!doc) return fail(std::move(doc.error()));
    auto listed = insert_at_path(doc->text, {Step("extraSourceFiles")},
                                 "<sourceFile filename=\"" + std::string(tree_script_file) + "\"/>");
    if (!listed) return fail(std::move(listed.error()));
    auto bytes = encode_text_doc(*doc, *listed, "modDesc.xml");
    if (!bytes) return fail(std::move(bytes.error()));
    return write_recorded(backup, path, *bytes);
}

}  // namespace

std::string_view tree_limit_script() { return kScript; }

// Needs both the entry under extraSourceFiles and the script file on disk. A modDesc.xml that
// cannot be read or parsed counts as not registered.
bool tree_script_registered(const fs::path& mod_dir) {
    const auto doc = read_text_doc(mod_dir / "modDesc.xml");
    if (!doc) return false;
    const auto parsed = parse_xml(doc->text, "modDesc.xml");
    if (!parsed) return false;
    for (const XmlNode node : parsed->root().descendants()) {
        if (!node.is_element() || node.name() != "sourceFile") continue;
        const XmlNode parent = node.parent();
        const auto filename = node.attribute("filename");
        if (!parent || parent.name() != "extraSourceFiles" || !filename || !names_script(*filename)) continue;
        return path_is_file(mod_dir / utf8_path(tree_script_file));
    }
    return false;
}

Result<TreeLimitInfo> read_tree_limit(const fs::path& mod_dir, const fs::path& map_xml) {
    auto doc = read_text_doc(map_xml);
    if (!doc) return fail(std::move(doc.error()));
    const auto parsed = parse_xml(doc->text, "map.xml");
    if (!parsed) return fail(parsed.error());
    TreeLimitInfo info;
    // Without the element or the attribute, current keeps its initial value; a number that cannot
    // be read gives the default limit.
    if (const XmlNode trees = tree_element(*parsed))
        if (const auto value = trees.attribute("maxNumTrees"))
            info.current = parse_limit(*value).value_or(default_tree_limit);
    info.script = tree_script_registered(mod_dir);
    // With a cap of 30000, a map that asks for 50000 gets 30000 without the script and 50000 with
    // it.
    info.effective = info.script ? info.current : std::min(info.current, game_tree_cap);
    return info;
}

Result<TreeLimitResult> set_tree_limit(const fs::path& mod_dir, const fs::path& map_xml, Backup& backup,
                                       std::uint32_t value) {
    // Out-of-range values are brought to the nearest bound instead of refused, so 0 becomes 1; the
    // result carries the number really stored.
    TreeLimitResult result{std::clamp<std::uint32_t>(value, 1, max_tree_limit), false};
    // The cap itself needs no script. Going back to a lower value leaves an installed script in
    // place.
    if (result.value > game_tree_cap) {
        // The file has to be written before the registration is checked: that check also wants the
        // file, so an entry already present would otherwise be taken for missing and listed twice.
        auto written = write_script(mod_dir, backup);
        if (!written) return fail(std::move(written.error()));
        result.script_added = *written;
        if (!tree_script_registered(mod_dir)) {
            if (Status listed = list_script(mod_dir, backup); !listed) return fail(std::move(listed.error()));
            result.script_added = true;
        }
    }
    // Reached only once the script is in place, so a failure above leaves the map XML untouched. A
    // failure from here on does not take the script or its entry back.
    auto doc = read_text_doc(map_xml);
    if (!doc) return fail(std::move(doc.error()));
    const auto parsed = parse_xml(doc->text, "map.xml");
    if (!parsed) return fail(parsed.error());
    const std::string digits = std::to_string(result.value);
    const XmlNode trees = tree_element(*parsed);
    // The edit uses positions from the parsed text, so doc->text must not change between parsing
    // and this line. Without a treeTypes element, a new one is put under the root.
    const std::string text =
        trees ? set_attribute(doc->text, trees.start(), "maxNumTrees", digits)
              : insert_child(doc->text, element_span(parsed->root()), "<treeTypes maxNumTrees=\"" + digits + "\"/>");
    auto bytes = encode_text_doc(*doc, text, "map.xml");
    if (!bytes) return fail(std::move(bytes.error()));
    if (Status written = write_recorded(backup, map_xml, *bytes); !written) return fail(std::move(written.error()));
    return result;
}

}  // namespace vrn
