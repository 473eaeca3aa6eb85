/*
 * Builds up a row-crop plan in memory and only at the end turns it into disk writes. The copy,
 * undo and restore steps put new texts, file copies, deletions and report lines into one shared
 * RowcropPlan; write_rowcrop_plan then lists them as planned writes and hands them to the backup.
 * Texts are read through the plan, so a later crop builds on edits staged for an earlier one. The
 * steps return a failure instead of writing, which means a plan given up halfway has changed
 * nothing on disk.
 */
#include "core/world/rowcrop/apply_plan.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/nametaken.hpp"
#include "core/base/plural.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/store/change.hpp"
#include "core/store/mapfiles.hpp"
#include "core/world/pf/files.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/fileops.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// These texts reach fmt through fmt::runtime, which skips the compile-time check. The number and
// order of the placeholders must therefore be kept in step with the calls by hand; a missing
// argument throws at run time.
constexpr std::string_view needs_game_folder_text =
    "{} uses the base game's {}. Set the game folder in Settings, so its files can be copied into the map.";
constexpr std::string_view not_in_game_text = "{}: {} was not found in the game folder.";
constexpr std::string_view unreferenceable_copy_text = "The copy cannot be referenced from the map i3d.";
constexpr std::string_view game_fruit_list_text =
    "The map takes its whole fruit type list from the base game ({}), so it cannot be told to load a crop of its own. "
    "Give the map its own fruit type list first.";
constexpr std::string_view copied_line = "{}: copied from the base game into {} ({}, {}), rows {} m apart";
constexpr std::string_view copy_undone_line =
    "{}: rows removed; the map uses the base game's {} again and its copy in {} is gone ({}, {})";
constexpr std::string_view restored_line = "{}: rows removed, plants {} ({})";

// Indexed by the numeric value of RestoreSource in plan_restore, so the order here must follow
// that enum.
constexpr std::string_view restore_source_texts[] = {"as they were before", "spaced like the base game's",
                                                     "one per pixel"};

std::string file_count_text(std::size_t n) { return plural_count(n, "file"); }

// The parser is given a general label such as "foliage xml"; putting the crop's own file in front
// tells the user which crop failed.
CoreError with_crop_xml(const CropEntry& crop, const CoreError& error) {
    return CoreError::msg(fmt::format("{}: {}", crop.xml, error.message()));
}

// A map file the plan is about to stage must lie inside the mod folder.
Status writable(const RowcropPlan& plan, const CropEntry& crop, const fs::path& path) {
    if (inside_mod_dir(plan.files, path)) return {};
    return fail_msg(fmt::format(fmt::runtime(outside_crop_text), crop.name, path_display(path)));
}

// Where the map's fruit types come from: a file of the mod (the map XML itself without a list
// file), or the base game's list.
struct FruitList {
    fs::path file;
    std::optional<std::string> game_reference;
};

// Reads the map XML through the plan and looks at the filename on its fruitTypes element. With no
// element or no filename, the map XML is itself the list. A value starting with "$" is a base-game
// reference, returned with an empty file path, so callers must test game_reference before using
// file. Other values are taken relative to the mod folder and must lie inside it.
Result<FruitList> locate_fruit_list(const RowcropPlan& plan, const CropEntry& crop) {
    auto map_text = read_through(plan, plan.files.map_xml);
    if (!map_text) return fail(std::move(map_text.error()));
    auto map_doc = parse_xml(*map_text, "map.xml");
    if (!map_doc) return fail(std::move(map_doc.error()));
    FruitList list{plan.files.map_xml, std::nullopt};
    const XmlNode fruit_types = map_doc->root().child("fruitTypes");
    auto filename = fruit_types ? fruit_types.attribute("filename") : std::nullopt;
    if (filename) {
        const std::string value = trimmed_with_slashes(*filename);
        if (value.starts_with("$")) return FruitList{{}, value};
        list.file = plan.files.mod_dir / utf8_path(value);
    }
    if (Status inside = writable(plan, crop, list.file); !inside) return fail(std::move(inside.error()));
    return list;
}

// Compares with slashes normalised and ASCII case ignored, since the two sides may spell the same
// path differently. The first match wins; with none, the empty node returned tests as false.
XmlNode fruit_type_naming(const XmlDocument& doc, std::string_view reference) {
    for (std::uint32_t id = 0; id < doc.nodes.size(); ++id) {
        const XmlNode node = doc.node(id);
        if (!node.is_element() || node.name() != "fruitType") continue;
        if (auto filename = node.attribute("filename");
            filename && iequals_ascii(trimmed_with_slashes(*filename), reference))
            return node;
    }
    return {};
}

// The fruit types list naming the copy instead of the base game's file; true in `listed` when a
// new entry had to be added for it.
Result<std::string> list_naming_copy(const std::string& text, const CropEntry& crop, std::string_view map_ref,
                                     bool& listed) {
    auto doc = parse_xml(text, "fruit types");
    if (!doc) return fail(std::move(doc.error()));
    std::string changed;
    if (XmlNode entry = fruit_type_naming(*doc, trimmed_with_slashes(crop.reference))) {
        listed = false;
        changed = set_attribute(text, entry.start(), "filename", map_ref);
    } else {
        listed = true;
        std::vector<Step> path;
        // In a list file the root is fruitTypes itself, so the path stays empty and the entry goes
        // directly under the root. In a map XML the path needs one step down to fruitTypes.
        if (doc->root().name() != "fruitTypes") path.emplace_back("fruitTypes");
        auto inserted = insert_at_path(text, path, fmt::format("<fruitType filename=\"{}\"/>", map_ref));
        if (!inserted) return fail(std::move(inserted.error()));
        changed = std::move(*inserted);
    }
    // The edit was made on plain text, so the result is parsed once more; a broken list is
    // reported here and never staged.
    if (auto parsed = parse_xml(changed, "fruit types"); !parsed) return fail(std::move(parsed.error()));
    return changed;
}

// Tries the plain name, then adds numbers from 2 upwards: "wheat", "wheat_2", "wheat_3". Folders
// of copies already in the plan count as taken too, because they are not on disk yet and two crops
// would otherwise be given the same one.
fs::path free_copy_folder(const RowcropPlan& plan, const fs::path& foliage, const std::string& name) {
    auto taken = [&](const fs::path& folder) {
        return name_taken(folder) || std::any_of(plan.copies.begin(), plan.copies.end(),
                                                 [&](const CropCopy& c) { return c.folder == folder; });
    };
    fs::path folder = foliage / utf8_path(name);
    for (int n = 2; taken(folder); ++n) folder = foliage / utf8_path(fmt::format("{}_{}", name, n));
    return folder;
}

// The copy's folder, file pairs and paths; the size of its files.
Result<CropCopy> copy_layout(const RowcropPlan& plan, const CropEntry& crop, const fs::path& source,
                             std::uint64_t& bytes) {
    const fs::path i3d_dir = map_i3d_folder(plan.files);
    CropCopy copy;
    copy.reference = crop.reference;
    copy.folder = free_copy_folder(plan, i3d_dir / "foliage", path_utf8(source.parent_path().filename()));
    for (const FolderFile& file : folder_files(source.parent_path())) {
        // The path relative to the source folder is kept, so a file in a subfolder lands in the
        // same subfolder of the copy.
        copy.files.emplace_back(file.path, copy.folder / file.path.lexically_relative(source.parent_path()));
        bytes += file.size;
    }
    copy.xml_path = copy.folder / source.filename();
    // The i3d will name the copy by a path relative to its own folder, so the copy has to lie
    // below that folder.
    if (!path_inside_folder(i3d_dir, copy.xml_path)) return fail_msg(std::string(unreferenceable_copy_text));
    if (Status inside = writable(plan, crop, copy.folder); !inside) return fail(std::move(inside.error()));
    if (Status inside = writable(plan, crop, plan.files.map_i3d); !inside) return fail(std::move(inside.error()));
    return copy;
}

}  // namespace

// Several crops change the same map i3d and fruit types list. Reading the file from disk for the
// second crop would lose what was staged for the first. Paths are compared after lexical
// normalisation, so "maps/../map.xml" finds the text staged for "map.xml".
Result<std::string> read_through(const RowcropPlan& plan, const fs::path& path) {
    const fs::path normal = path.lexically_normal();
    for (const auto& [staged, text] : plan.staged)
        if (staged.lexically_normal() == normal) return text;
    return read_text(path);
}

// Crops sharing one foliage reference need only one copy, so a second call for the same reference
// succeeds without doing anything. Otherwise all the new texts are worked out first, and the plan
// is touched only when nothing can fail any more.
Status plan_crop_copy(RowcropPlan& plan, const CropEntry& crop, double width, double pitch) {
    if (std::any_of(plan.copies.begin(), plan.copies.end(),
                    [&](const CropCopy& c) { return c.reference == crop.reference; }))
        return {};
    if (!plan.files.game_dir) return fail_msg(fmt::format(fmt::runtime(needs_game_folder_text), crop.name, crop.xml));
    auto source = resolve_file_ref(crop.reference, map_i3d_folder(plan.files), plan.files.game_dir);
    if (!source || !path_is_file(*source))
        return fail_msg(fmt::format(fmt::runtime(not_in_game_text), crop.name, crop.xml));
    std::uint64_t bytes = 0;
    auto copy = copy_layout(plan, crop, *source, bytes);
    if (!copy) return fail(std::move(copy.error()));
    // The same file needs two spellings. With the i3d in "maps", a copy is
    // "foliage/wheat/wheat.xml" to the i3d but "maps/foliage/wheat/wheat.xml" to the fruit types
    // list, which counts from the mod folder.
    const std::string i3d_ref = rel_path(map_i3d_folder(plan.files), copy->xml_path);
    const std::string map_ref = rel_path(plan.files.mod_dir, copy->xml_path);

    auto list = locate_fruit_list(plan, crop);
    if (!list) return fail(std::move(list.error()));
    // A list that belongs to the base game cannot be edited, and without an entry for the copy the
    // map would not load it as a crop of its own.
    if (list->game_reference) return fail_msg(fmt::format(fmt::runtime(game_fruit_list_text), *list->game_reference));
    auto list_text = read_through(plan, list->file);
    if (!list_text) return fail(std::move(list_text.error()));
    bool listed = false;
    auto new_list = list_naming_copy(*list_text, crop, map_ref, listed);
    if (!new_list) return fail(std::move(new_list.error()));

    auto foliage = read_text(*source);
    if (!foliage) return fail(std::move(foliage.error()));
    // The origin goes into the mark inside the copy. plan_copy_undo later needs both parts: the
    // reference to point the map back to, and whether the list entry was added here or merely
    // changed.
    auto rowed = apply_rows_to_foliage_xml(*foliage, width, pitch, CopyOrigin{crop.reference, listed});
    if (!rowed) return fail(with_crop_xml(crop, rowed.error()));
    if (auto parsed = parse_xml(*rowed, crop.xml); !parsed) return fail(std::move(parsed.error()));
    copy->xml_text = std::move(*rowed);

    auto i3d = read_through(plan, plan.files.map_i3d);
    if (!i3d) return fail(std::move(i3d.error()));
    auto new_i3d = repoint_file_refs(*i3d, crop.reference, i3d_ref);
    if (!new_i3d) return fail(std::move(new_i3d.error()));
    // From here on nothing returns an error, so a failed crop leaves no half-staged edits. The
    // report line is made before the copy is moved into the plan, as it still reads its folder and
    // file count.
    stage_text(plan.staged, plan.files.map_i3d, std::move(*new_i3d));
    stage_text(plan.staged, list->file, std::move(*new_list));
    plan.done.push_back(fmt::format(fmt::runtime(copied_line), crop.name, rel_path(plan.files.mod_dir, copy->folder),
                                    file_count_text(copy->files.size()), bytes_text(bytes),
                                    rounded_number_text(width)));
    plan.copies.push_back(std::move(*copy));
    return {};
}

// The folder's own name is not compared, because free_copy_folder may have numbered it:
// "foliage/wheat_2/wheat.xml" still matches a `from` ending in "wheat.xml". An empty file name in
// `from` never matches.
bool is_app_copy(const RowcropPlan& plan, const CropEntry& crop, std::string_view from) {
    if (!crop.local_file) return false;
    const fs::path folder = crop.local_file->parent_path().lexically_normal();
    const fs::path foliage = (map_i3d_folder(plan.files) / "foliage").lexically_normal();
    if (folder.parent_path() != foliage || folder == plan.files.mod_dir.lexically_normal()) return false;
    if (!inside_mod_dir(plan.files, folder)) return false;
    const std::string from_name = path_utf8(utf8_path(trimmed_with_slashes(from)).filename());
    return !from_name.empty() && iequals_ascii(path_utf8(crop.local_file->filename()), from_name);
}

// Needs mark.from and crop.local_file to hold values. It plans the deletion of all files found in
// the crop's folder, so is_app_copy must have accepted the crop beforehand.
Status plan_copy_undo(RowcropPlan& plan, const CropEntry& crop, const Mark& mark) {
    const std::string& from = *mark.from;
    if (Status inside = writable(plan, crop, plan.files.map_i3d); !inside) return inside;
    auto i3d = read_through(plan, plan.files.map_i3d);
    if (!i3d) return fail(std::move(i3d.error()));
    auto new_i3d = repoint_file_refs(*i3d, crop.reference, from);
    if (!new_i3d) return fail(std::move(new_i3d.error()));
    stage_text(plan.staged, plan.files.map_i3d, std::move(*new_i3d));

    auto list = locate_fruit_list(plan, crop);
    if (!list) return fail(std::move(list.error()));
    // With a base-game list there is no entry in the mod to put back, so unlike plan_crop_copy
    // this is no error and the list is left alone.
    if (!list->game_reference) {
        auto text = read_through(plan, list->file);
        if (!text) return fail(std::move(text.error()));
        auto doc = parse_xml(*text, "fruit types");
        if (!doc) return fail(std::move(doc.error()));
        // Looked up by crop.xml, since crop.reference is the i3d's spelling. An entry that was
        // added for the copy is removed whole; one that existed before gets its base-game filename
        // back. Without a matching entry the list is not staged.
        if (XmlNode entry = fruit_type_naming(*doc, crop.xml)) {
            std::string changed = mark.listed ? remove_span(*text, entry.start(), entry.end())
                                              : set_attribute(*text, entry.start(), "filename", from);
            if (auto parsed = parse_xml(changed, "fruit types"); !parsed) return fail(std::move(parsed.error()));
            stage_text(plan.staged, list->file, std::move(changed));
        }
    }
    const fs::path folder = crop.local_file->parent_path();
    std::uint64_t bytes = 0;
    const std::vector<FolderFile> copied = folder_files(folder);
    for (const FolderFile& file : copied) {
        plan.deletions.push_back(file.path);
        bytes += file.size;
    }
    plan.folders_to_clear.push_back(folder);
    plan.done.push_back(fmt::format(fmt::runtime(copy_undone_line), crop.name, from,
                                    rel_path(plan.files.mod_dir, folder), file_count_text(copied.size()),
                                    bytes_text(bytes)));
    return {};
}

namespace {

// The plant attributes of the crop's base-game namesake, tried first under the crop's name and
// then under its file's stem: "wheat" gives data/foliage/wheat/wheat.xml in the game folder. A
// candidate that cannot be read or parsed, or has no layers, is passed over without an error, as
// plan_restore has another source to fall back on.
std::optional<std::vector<LayerAttrs>> base_game_attrs(const MapFiles& files, const CropEntry& crop) {
    if (!files.game_dir) return std::nullopt;
    for (const std::string& candidate : {crop.name, path_utf8(crop.local_file->stem())}) {
        const fs::path file =
            *files.game_dir / "data" / "foliage" / utf8_path(candidate) / utf8_path(candidate + ".xml");
        auto text = read_text(file);
        if (!text) continue;
        auto doc = parse_xml(*text, "foliage xml");
        if (!doc) continue;
        const std::vector<FoliageLayerSite> sites = foliage_layer_sites(*doc);
        if (sites.empty()) continue;
        std::vector<LayerAttrs> attrs;
        for (const FoliageLayerSite& site : sites) attrs.push_back(site.attrs);
        return attrs;
    }
    return std::nullopt;
}

}  // namespace

Status plan_restore(RowcropPlan& plan, const CropEntry& crop, const std::string& text, std::optional<double> pitch) {
    const auto base = base_game_attrs(plan.files, crop);
    auto doc = parse_xml(text, "foliage xml");
    if (!doc) return fail(with_crop_xml(crop, doc.error()));
    const std::optional<Mark> mark = read_row_mark(*doc);
    const std::vector<FoliageLayerSite> sites = foliage_layer_sites(*doc);
    RestoreSource source = RestoreSource::FromPitch;
    // The mark stores attributes by layer position, so it is used only when the number of layers
    // still agrees. A mark with 2 layers against a file with 3 is passed over for the base game's
    // values, and without those for the pitch.
    if (mark && mark->layers.size() == sites.size())
        source = RestoreSource::FromMark;
    else if (base)
        source = RestoreSource::FromBaseGame;

    // The mark was read above because remove_row_setup cuts it out. Each of the two edits parses
    // the text it is given, so the offsets moved by the first do no harm to the second.
    auto written = write_layer_attrs(text, restored_layer_attrs(sites, source, mark, base, pitch));
    if (!written) return fail(with_crop_xml(crop, written.error()));
    auto cleaned = remove_row_setup(*written);
    if (!cleaned) return fail(with_crop_xml(crop, cleaned.error()));
    if (auto parsed = parse_xml(*cleaned, crop.xml); !parsed) return fail(std::move(parsed.error()));
    plan.done.push_back(fmt::format(fmt::runtime(restored_line), crop.name,
                                    restore_source_texts[static_cast<std::size_t>(source)], crop.xml));
    // Neither a usable mark nor a base-game file was found, so the crop is noted by name as having
    // no record of its earlier values.
    if (source == RestoreSource::FromPitch) plan.no_record.push_back(crop.name);
    stage_text(plan.staged, *crop.local_file, std::move(*cleaned));
    return {};
}

namespace {

// The order keeps the map's references valid along the way: copies are written before the staged
// i3d and list that name them, and an undone copy is deleted only after the staged texts have
// stopped naming it.
std::vector<PlannedWrite> planned_writes(const RowcropPlan& plan, const std::vector<LayerRewrite>& rewrites) {
    std::vector<PlannedWrite> writes;
    for (const LayerRewrite& rewrite : rewrites)
        writes.push_back({rewrite.file, rewrite.bytes, PlannedWrite::Form::Bytes});
    for (const CropCopy& copy : plan.copies) {
        for (const auto& [source, destination] : copy.files) {
            // The crop's XML is the one file of a copy that differs from its source: it already
            // carries the rows and the mark.
            if (destination == copy.xml_path)
                writes.push_back({destination, copy.xml_text, PlannedWrite::Form::Bytes});
            else
                writes.push_back(PlannedWrite::copy_of(source, destination));
        }
    }
    for (const auto& [path, text] : plan.staged) writes.push_back({path, text, PlannedWrite::Form::TextLike});
    for (const fs::path& path : plan.deletions) writes.push_back(PlannedWrite::deletion(path));
    return writes;
}

// The emptied folders of an undone copy, deepest first, and then the folder that held it (each
// goes only when empty). Only folders inside the mod folder, never the mod folder itself.
void plan_folder_clearing(const MapFiles& files, const fs::path& folder, std::vector<PlannedWrite>& writes) {
    const fs::path mod = files.mod_dir.lexically_normal();
    auto removable = [&](const fs::path& dir) { return dir.lexically_normal() != mod && inside_mod_dir(files, dir); };
    if (!removable(folder)) return;
    // Folders below it, links not followed, found through the file-operation table.
    std::vector<fs::path> inner;
    std::vector<fs::path> pending{folder};
    while (!pending.empty()) {
        const fs::path dir = std::move(pending.back());
        pending.pop_back();
        std::vector<fs::directory_entry> entries;
        // A folder that cannot be listed is skipped, not reported. It is still queued for removal
        // itself, as it was noted when found.
        if (file_ops().list_folder(dir, entries)) continue;
        for (const fs::directory_entry& entry : entries) {
            fs::file_type type = fs::file_type::none;
            if (file_ops().entry_type(entry.path(), type) || type != fs::file_type::directory) continue;
            inner.push_back(entry.path());
            pending.push_back(entry.path());
        }
    }
    // A folder's path is always longer than its parent's, so sorting by length puts children
    // first. "foliage/wheat/textures" goes before "foliage/wheat", which would not be empty
    // otherwise.
    std::sort(inner.begin(), inner.end(),
              [](const fs::path& a, const fs::path& b) { return a.native().size() > b.native().size(); });
    for (const fs::path& dir : inner) writes.push_back(PlannedWrite::folder_removal(dir));
    writes.push_back(PlannedWrite::folder_removal(folder));
    if (removable(folder.parent_path())) writes.push_back(PlannedWrite::folder_removal(folder.parent_path()));
}

}  // namespace

Status write_rowcrop_plan(Backup& backup, const RowcropPlan& plan, const std::vector<LayerRewrite>& rewrites) {
    std::vector<PlannedWrite> writes = planned_writes(plan, rewrites);
    // Folder removals come after all file deletions. Two undone copies in one foliage folder queue
    // that folder twice; the first time the second copy's folder still stands in it, and the
    // second time it can go.
    for (const fs::path& folder : plan.folders_to_clear) plan_folder_clearing(plan.files, folder, writes);
    return apply_planned_writes(backup, writes);
}

}  // namespace vrn
