// Taking precision farming out of a map: the <precisionFarming> elements (and, when asked, the
// thPFConfig ones), the soil map layer of the map i3d, and the soil map files.

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/jsonread.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/store/backup.hpp"
#include "core/store/mapfiles.hpp"
#include "core/world/pf/files.hpp"
#include "core/world/pf/status.hpp"
#include "core/base/pathtext.hpp"
#include "core/store/change.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// Used through fmt::runtime, so the placeholders must match the arguments by hand; element_removed
// takes the file first, then the element's name.
constexpr struct {
    std::string_view element_removed = "{}: <{}> removed";
    std::string_view layer_removed = "{}: soilMap info layer removed";
    std::string_view deleted = "{}: deleted";
    std::string_view layer_stays =
        "The map i3d still has its soilMap info layer; GIANTS Editor makes an empty file for it when the map is saved there.";
    std::string_view nothing = "The map had nothing of Precision Farming to take out.";
    std::string_view outside = "{} lies outside the map's folder, so it is not changed.";
} pf_remove_texts;

// The attributes by which an element other than File points at a File's id.
constexpr std::string_view kLayerRefs[] = {"densityMapId", "heightMapId", "fileId"};

// Every element of that name directly below the root, one at a time.
Result<std::string> remove_root_children(std::string text, std::string_view name, const std::string& xml_rel,
                                         PfReport& report) {
    // Removing an element shifts the offsets of all that follows, so each round parses the text
    // anew and takes out one element. The loop ends when none is left; a text without any comes
    // back unchanged.
    for (;;) {
        auto doc = parse_xml(text, "map xml");
        if (!doc) return fail(std::move(doc.error()));
        const XmlNode found = doc->root().child(name);
        if (!found || found.name() != name) return text;
        text = remove_span(text, found.start(), found.end());
        report.done.push_back(fmt::format(fmt::runtime(pf_remove_texts.element_removed), xml_rel, name));
    }
}

// The File of the layer's id, when only the layer uses it.
XmlNode file_only_layer_uses(const XmlDocument& doc, std::string_view id) {
    // The layer being removed is itself a user, so a count of 1 means nobody else needs the File.
    // With a second layer on the same id the count is 2 and an empty node is returned, which
    // leaves the File in place.
    std::size_t users = 0;
    XmlNode file;
    for (XmlNode node : doc.root().descendants()) {
        if (!node.is_element()) continue;
        if (node.name() == "File") {
            if (!file && node.attribute("fileId") == id) file = node;
            continue;
        }
        for (std::string_view attr : kLayerRefs)
            if (node.attribute(attr) == id) {
                ++users;
                // One element counts once, even if two of its attributes carry the id.
                break;
            }
    }
    return users == 1 ? file : XmlNode();
}

// The i3d text without its soil map layer (and that layer's own File before it); none without one.
Result<std::optional<std::string>> i3d_without_soil_layer(std::string_view text) {
    auto doc = parse_xml(text, "map i3d");
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode layer = exact_soil_layer(*doc);
    if (!layer) return std::optional<std::string>();
    const auto id = layer.attribute("fileId");
    const XmlNode file = id ? file_only_layer_uses(*doc, *id) : XmlNode();
    std::string out = remove_span(text, layer.start(), layer.end());
    // The layer was cut first because it lies later in the text: with the File at 100 to 150 and
    // the layer at 900 to 960, cutting the layer leaves the File's offsets valid. A File behind
    // the layer would have shifted, so it stays.
    if (file && file.end() <= layer.start()) out = remove_span(out, file.start(), file.end());
    if (auto check = parse_xml(out, "map i3d"); !check) return fail(std::move(check.error()));
    return std::optional<std::string>(std::move(out));
}

std::optional<std::string> soil_map_path(const XmlDocument& doc) {
    const PathMatch found = find_path(doc, {Step("precisionFarming"), Step("soilMap")});
    // Both steps of the path must have matched; a precisionFarming without a soilMap gives a count
    // of 1.
    if (found.count != 2) return std::nullopt;
    const auto raw = found.element.attribute("filename");
    if (!raw || trim_white_space(*raw).empty()) return std::nullopt;
    return std::string(trim_white_space(*raw));
}

// Deletes the soil map file and the picture beside it, each only when it is a file inside the mod.
Status delete_soil_files(const MapFiles& files, Backup& backup, std::string_view raw, PfReport& report) {
    const auto rel = contained_map_path(raw);
    // A path that is rooted or climbs out of the mod folder is no error: nothing is deleted and
    // the removal goes on. Unlike the file names in the i3d, this one is taken relative to the mod
    // folder.
    if (!rel) return {};
    const fs::path file = files.mod_dir / utf8_path(*rel);
    // replace_extension changes the path it is called on, hence the copy. For "data/soilMap.grle"
    // the picture is "data/soilMap.png"; if the map already names a png, both paths are equal and
    // it is listed once.
    const fs::path picture = fs::path(file).replace_extension("png");
    std::vector<fs::path> paths{file};
    if (picture != file) paths.push_back(picture);
    for (const fs::path& path : paths) {
        // A missing file is skipped without a report line, since the picture need not exist. The
        // folder test looks at the full path, in addition to the check of the text above.
        if (!path_is_file(path) || !path_inside_folder(files.mod_dir, path)) continue;
        if (Status deleted = apply_planned_write(backup, PlannedWrite::deletion(path)); !deleted) return deleted;
        report.done.push_back(fmt::format(fmt::runtime(pf_remove_texts.deleted), rel_path(files.mod_dir, path)));
    }
    return {};
}

// The caller passes whether the file belongs to the mod folder; one outside it is refused before
// anything is written.
Status write_text_file(Backup& backup, const fs::path& path, bool inside, const std::string& text) {
    if (!inside) return fail_msg(fmt::format(fmt::runtime(pf_remove_texts.outside), path_display(path)));
    return apply_planned_write(backup, {path, bom_kept_bytes(path, text)});
}

}  // namespace

Status decode_json(const nlohmann::ordered_json& json, RemoveRequest& out) {
    JsonRecord record(json, "RemoveRequest");
    record.defaulted("soil_files", out.soil_files)
        .defaulted("i3d_layer", out.i3d_layer)
        .defaulted("th_config", out.th_config);
    return record.done();
}

// Works out both edited texts before the first write, so a file that can't be read or parsed ends
// the call with nothing changed on disk. The writes then follow in order: map XML, i3d, soil map
// files. They are separate steps, and a failure in a later one doesn't undo the earlier ones here;
// the backup is what records them.
Result<PfReport> remove_pf(const MapFiles& files, Backup& backup, const RemoveRequest& request) {
    auto xml = read_text(files.map_xml);
    if (!xml) return fail(std::move(xml.error()));
    auto doc = parse_xml(*xml, "map xml");
    if (!doc) return fail(std::move(doc.error()));
    // Must be read before the edit below, because the file name stands inside the precisionFarming
    // element that is about to go.
    const auto soil = soil_map_path(*doc);
    PfReport report;
    const std::string xml_rel = rel_path(files.mod_dir, files.map_xml);
    auto text = remove_root_children(*xml, "precisionFarming", xml_rel, report);
    if (text && request.th_config) text = remove_root_children(std::move(*text), "thPFConfig", xml_rel, report);
    if (!text) return fail(std::move(text.error()));
    std::optional<std::string> i3d;
    if (request.i3d_layer) {
        auto i3d_text = read_text(files.map_i3d);
        if (!i3d_text) return fail(std::move(i3d_text.error()));
        auto edited = i3d_without_soil_layer(*i3d_text);
        if (!edited) return fail(std::move(edited.error()));
        i3d = std::move(*edited);
    }
    // An unchanged text isn't written, so a map XML outside the mod folder causes an error only if
    // it would really change.
    if (*text != *xml)
        if (Status written = write_text_file(backup, files.map_xml, files.map_xml_inside, *text); !written)
            return fail(std::move(written.error()));
    // Empty both when the layer wasn't asked for and when the i3d has none; in either case the i3d
    // is left alone.
    if (i3d) {
        if (Status written = write_text_file(backup, files.map_i3d, files.map_i3d_inside, *i3d); !written)
            return fail(std::move(written.error()));
        report.done.push_back(
            fmt::format(fmt::runtime(pf_remove_texts.layer_removed), rel_path(files.mod_dir, files.map_i3d)));
    }
    // Deletion comes last, so the files go only after the texts naming them have been written; if
    // one of those writes fails, the soil map is still there.
    if (request.soil_files && soil) {
        if (Status deleted = delete_soil_files(files, backup, *soil, report); !deleted)
            return fail(std::move(deleted.error()));
        if (!request.i3d_layer) report.notes.emplace_back(pf_remove_texts.layer_stays);
    }
    if (report.done.empty()) report.notes.emplace_back(pf_remove_texts.nothing);
    return report;
}

}  // namespace vrn
