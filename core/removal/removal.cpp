/*
 * Runs one removal from the ticked keys to the report by handing a single `Run` through a fixed
 * series of steps. Undoing the registrations comes early because it fills the name and file sets
 * that the list edits, the density clearing and the file decision read. Text edits meet in the
 * run's store, so a step works on what the earlier ones left. A failing step ends the run with its
 * error before anything is planned. Preview and application share the path up to the planned
 * writes and part only where the backup is tested for null.
 */
#include "core/removal/removal.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/content/scan/scan.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/layers/foliage.hpp"
#include "core/map/fileindex.hpp"
#include "core/map/mapfacts.hpp"
#include "core/removal/densitysteps.hpp"
#include "core/removal/listedits.hpp"
#include "core/removal/placedfiles.hpp"
#include "core/removal/registrations.hpp"
#include "core/removal/removalsets.hpp"
#include "core/removal/textstore.hpp"
#include "core/store/change.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// The placeholders are filled through `fmt::runtime`, so the compiler does not check them against
// the arguments. `many_food_groups` takes the count and then the path, `one_food_group` only the
// path; a text with more placeholders than arguments throws when it is formatted.
constexpr struct {
    std::string_view one_food_group =
        "1 animal food group in {} fed only removed fill types and was taken out. Check the animals' food still "
        "adds up.";
    std::string_view many_food_groups =
        "{} animal food groups in {} fed only removed fill types and were taken out. Check the animals' food still "
        "adds up.";
    std::string_view i3d_changed = "The map's i3d changed: use \"Refresh caches in GE\" before playing.";
    std::string_view outside_map = "{} lies outside the map folder, so the removal does not change it.";
} removal_texts;

// Everything one run holds between its steps.
struct Run {
    // Both references point at the arguments of `remove_content`, so a `Run` must not outlive that
    // call.
    const MapFiles& files;
    const GameEnv& env;
    Selection selection;
    MapDocs docs;
    FileIndex index;
    TextStore store;
    RemovalSets sets;
    RemovalNotes notes;
    // Filled by the density step and moved away by `planned_writes`, so whatever lists these paths
    // has to run before that.
    std::vector<DensityWrite> density;
    // Once true it stays true: the crop layer, the heap types and a changed i3d text can each set
    // it, and no step clears it.
    bool i3d_changed = false;
    std::uint64_t placed = 0;
    FilesReport files_report;
    // Positions in `index`, not paths; they mean nothing once the index is replaced.
    std::vector<std::size_t> deleted;
};

std::string map_rel(const Run& run, const fs::path& path) { return rel_path(run.files.mod_dir, path); }

// Runs a list edit on the file's current text and puts the result back.
template <class EditFn>
Result<ListEdit> edit_list_file(Run& run, const fs::path& path, EditFn&& edit) {
    // The store hands out its own copy of the text, which is then moved into the edit. If the edit
    // fails, the store still holds the text from before it.
    auto text = run.store.text(path);
    if (!text) return fail(std::move(text.error()));
    auto edited = edit(std::move(*text));
    if (!edited) return fail(std::move(edited.error()));
    // The text is copied, not moved, so the returned edit is still whole for callers that read its
    // counts. Putting back an unchanged text does no harm, because `changed` compares with the
    // first-read text.
    run.store.put(path, edited->text);
    return edited;
}

// ---- list files ----

Status edit_fruit_types(Run& run) {
    // With no fruit file removed there is nothing to match, so the list is not even read. A map
    // without a fruit document also counts as success.
    if (run.sets.fruit_files.empty()) return {};
    const auto path = map_doc_path(run.docs, DocKind::Fruit);
    if (!path) return {};
    const std::string rel = map_rel(run, *path);
    auto edited = edit_list_file(run, *path, [&](std::string text) {
        return remove_fruit_types(std::move(text), rel, run.index, run.env, run.sets.fruit_files);
    });
    if (!edited) return fail(std::move(edited.error()));
    return {};
}

// Zero groups give no warning. One group uses the singular text with the path alone; three groups
// give "3 animal food groups in ..." with the count put first.
void warn_animal_food(Run& run, std::uint32_t groups, const fs::path& path) {
    if (groups == 0) return;
    const std::string rel = map_rel(run, path);
    run.notes.warn(groups == 1 ? fmt::format(fmt::runtime(removal_texts.one_food_group), rel)
                               : fmt::format(fmt::runtime(removal_texts.many_food_groups), groups, rel));
}

// Edits two independent files with the same set of names: the sounds in the fill type document and
// the groups in the animal food file. Either may be absent without stopping the other. Only the
// food edit can lead to a warning, since its count of removed elements is the one used.
Status edit_fill_types(Run& run) {
    if (run.sets.fill_names.empty()) return {};
    if (const auto path = map_doc_path(run.docs, DocKind::Fill)) {
        auto edited = edit_list_file(run, *path, [&](std::string text) {
            return remove_fill_type_sounds(std::move(text), run.sets.fill_names);
        });
        if (!edited) return fail(std::move(edited.error()));
    }
    if (const auto& food = run.docs.animal_food) {
        auto edited = edit_list_file(run, *food, [&](std::string text) {
            return remove_animal_food_types(std::move(text), run.sets.fill_names);
        });
        if (!edited) return fail(std::move(edited.error()));
        warn_animal_food(run, edited->elements_removed, *food);
    }
    return {};
}

// The map file the map XML's motion path effects list is; none when the map names none inside it.
Result<std::optional<std::size_t>> motion_path_list(Run& run) {
    // The map XML is read through the store, so registrations already undone in it are taken into
    // account.
    const std::string map_rel_path = map_rel(run, run.docs.map_xml);
    auto text = run.store.text(run.docs.map_xml);
    if (!text) return fail(std::move(text.error()));
    auto doc = parse_xml(*text, map_rel_path);
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode list = doc->root().child("motionPathEffects");
    const auto filename = list ? list.attribute("filename") : std::nullopt;
    // A missing element and a missing attribute both end here as a successful but empty result,
    // which the caller tells apart from an error.
    if (!filename) return std::optional<std::size_t>{};
    return map_file_index(run.index, run.env, map_rel_path, *filename);
}

// Follows two hops: the map XML names a list file, and that list names the effect files that are
// edited. The list itself is only read. Crop and fill names both matter here, so the step is
// skipped only when both sets are empty.
Status edit_motion_path_effects(Run& run) {
    if (run.sets.crop_names.empty() && run.sets.fill_names.empty()) return {};
    auto list = motion_path_list(run);
    if (!list) return fail(std::move(list.error()));
    // Two layers are unwrapped: `*list` is the optional inside the result, and `**list` below is
    // the file's position in the index.
    if (!*list) return {};
    const std::string& list_rel = run.index.files[**list].path;
    // Index paths are relative to the map folder, while the store is keyed by full path, hence the
    // join.
    auto list_text = run.store.text(run.files.mod_dir / utf8_path(list_rel));
    if (!list_text) return fail(std::move(list_text.error()));
    auto doc = parse_xml(*list_text, list_rel);
    // A list that does not parse ends the step as a success with no effect file touched.
    if (!doc) return {};
    for (std::size_t file : motion_path_effect_files(*doc, run.index, run.env, list_rel)) {
        const std::string& rel = run.index.files[file].path;
        auto edited = edit_list_file(run, run.files.mod_dir / utf8_path(rel), [&](std::string text) {
            return remove_motion_path_effect_types(std::move(text), rel, run.sets.crop_names, run.sets.fill_names);
        });
        if (!edited) return fail(std::move(edited.error()));
    }
    return {};
}

// ---- the steps in their order ----

Status read_map(Run& run) {
    // Has to be the first step: `docs` and `index` are empty until it has run, and all later steps
    // look files up in them.
    auto docs = read_map_docs(run.files);
    if (!docs) return fail(std::move(docs.error()));
    run.docs = std::move(*docs);
    auto index = list_files(run.files.mod_dir);
    if (!index) return fail(std::move(index.error()));
    run.index = std::move(*index);
    return {};
}

// Registrations that were not found do not fail the run; their count becomes a note for the user.
Status undo_item_registrations(Run& run) {
    auto sets = undo_registrations(run.selection.removed, run.selection.kept, run.docs, run.index, run.store);
    if (!sets) return fail(std::move(sets.error()));
    run.sets = std::move(*sets);
    if (auto note = unfound_registrations_note(run.sets.unfound)) run.notes.note(std::move(*note));
    return {};
}

Status edit_lists(Run& run) {
    // The braces make a list of plain function pointers, so a step added here needs the same
    // signature. The first failure ends the loop.
    for (auto step : {edit_fruit_types, edit_fill_types, edit_motion_path_effects}) {
        if (Status done = step(run); !done) return done;
    }
    // Placed objects are matched by store file, so without one `run.placed` keeps its 0.
    if (run.sets.store_files.empty()) return {};
    auto placed = take_out_placed_objects(run.files, run.index, run.env, run.sets.store_files, run.store, run.notes);
    if (!placed) return fail(std::move(placed.error()));
    run.placed = *placed;
    return {};
}

Status clear_density_maps(Run& run) {
    auto layers = read_foliage_layers(run.files);
    if (!layers) return fail(std::move(layers.error()));
    if (!run.sets.layer_names.empty()) {
        // Set as soon as there is a layer name to clear, whatever the clearing then finds.
        run.i3d_changed = true;
        Status cleared =
            clear_crop_layer(run.files, layers->layers, run.sets.layer_names, run.store, run.density, run.notes);
        if (!cleared) return cleared;
    }
    // Heap types need both a removed name and a height document; lacking either, the step is done.
    if (run.sets.height_names.empty() || !map_doc_path(run.docs, DocKind::Height)) return {};
    auto heaps =
        clear_heap_types(run.files, run.docs, run.env, run.sets.height_names, run.store, run.density, run.notes);
    if (!heaps) return fail(std::move(heaps.error()));
    // The old value is kept in the expression so that heaps which changed nothing do not erase the
    // flag set for the crop layer.
    run.i3d_changed = run.i3d_changed || *heaps;
    return {};
}

// Runs after all edits, because it passes on the store and its texts must no longer hold the
// removed entries. Crop and fill names are merged into a copy, so the run's own sets stay as they
// were.
void decide_files(Run& run) {
    NameSet names = run.sets.crop_names;
    names.insert(run.sets.fill_names.begin(), run.sets.fill_names.end());
    const FilesAlong along = files_removed_along(run.selection.removed, run.selection.kept, run.index, run.env,
                                                 run.files.mod_dir, names, run.store);
    run.files_report = report_files_along(along, run.index, run.notes);
    run.deleted = along.deleted;
}

// ---- the result and the writes ----

// Every changed text must still read as XML before anything is written.
Status check_changed_texts(const Run& run, const std::vector<std::pair<fs::path, std::string>>& changed) {
    for (const auto& [path, text] : changed) {
        if (auto doc = parse_xml(text, map_rel(run, path)); !doc) return fail(std::move(doc.error()));
    }
    return {};
}

// Must come before `result_of`, which moves the notes out and copies the flag. The i3d counts as
// changed if an earlier step said so or if its own text is among the changed ones.
void note_i3d_change(Run& run, const std::vector<std::pair<fs::path, std::string>>& changed) {
    const bool i3d_text =
        std::ranges::any_of(changed, [&](const auto& entry) { return entry.first == run.files.map_i3d; });
    run.i3d_changed = run.i3d_changed || i3d_text;
    if (run.i3d_changed) run.notes.note(std::string(removal_texts.i3d_changed));
}

// Moves the items, offers, notes and warnings out of the run, so it can be called only once and
// after the last note was added. It needs `run.density` still filled to list those files.
// `applied` is left false for the caller to set.
RemovalResult result_of(Run& run, const std::vector<std::pair<fs::path, std::string>>& changed) {
    RemovalResult result;
    // A map without a title is reported by its id.
    result.map = run.files.title.empty() ? run.files.map_id : run.files.title;
    result.items = std::move(run.selection.items);
    result.optional = std::move(run.selection.offered);
    result.deleted_files = run.files_report.deleted_files;
    result.deleted_bytes = run.files_report.deleted_bytes;
    for (const KeptUse& kept : run.files_report.kept_files) result.kept_files.push_back({kept.path, kept.used_by});
    for (const auto& [path, text] : changed) result.changed_files.push_back(map_rel(run, path));
    for (const DensityWrite& write : run.density) result.changed_files.push_back(map_rel(run, write.path));
    result.placed = run.placed;
    result.notes = std::move(run.notes.notes);
    result.warnings = std::move(run.notes.warnings);
    result.i3d_changed = run.i3d_changed;
    return result;
}

// The changed texts in path order, the density maps, then the deletions: one list, each inside
// the map folder.
Result<std::vector<PlannedWrite>> planned_writes(Run& run, std::vector<std::pair<fs::path, std::string>> changed) {
    std::vector<PlannedWrite> writes;
    for (auto& [path, text] : changed) writes.push_back({path, std::move(text), PlannedWrite::Form::TextLike});
    for (PlannedWrite& write : density_map_writes(std::move(run.density))) writes.push_back(std::move(write));
    // Checks texts and density maps before the deletions join the list; one path outside the map
    // folder rejects the whole plan.
    for (const PlannedWrite& write : writes) {
        if (!inside_mod_dir(run.files, write.path))
            return fail(CoreError::msg(fmt::format(fmt::runtime(removal_texts.outside_map), path_display(write.path))));
    }
    auto deletions = planned_deletions(run.deleted, run.index, run.files.mod_dir);
    if (!deletions) return fail(std::move(deletions.error()));
    // Appended last, so the list puts the rewritten texts ahead of the deletion of files they may
    // have named.
    for (PlannedWrite& write : *deletions) writes.push_back(std::move(write));
    return writes;
}

Status work_on_texts(Run& run) {
    // The order is a chain of dependencies: documents and index, then the sets, then the edits
    // that use them. `decide_files` stays outside the loop because it returns no status.
    for (auto step : {read_map, undo_item_registrations, edit_lists, clear_density_maps}) {
        if (Status done = step(run); !done) return done;
    }
    decide_files(run);
    return {};
}

}  // namespace

Result<RemovalResult> remove_content(const MapFiles& files, const GameEnv& env, Backup* backup,
                                     const std::vector<std::string>& keys, bool along) {
    auto scanned = scan_map_content(files, env);
    if (!scanned) return fail(std::move(scanned.error()));
    auto selection = select_for_removal(scanned->items, keys, along);
    if (!selection) return fail(std::move(selection.error()));
    // The values are matched to the fields of `Run` by position, so a field added in the middle
    // shifts all that follow and needs its own value here.
    Run run{files, env, std::move(*selection), {}, {}, {}, {}, {}, {}, false, 0, {}, {}};
    if (Status worked = work_on_texts(run); !worked) return fail(std::move(worked.error()));

    auto changed = run.store.changed();
    if (Status parsed = check_changed_texts(run, changed); !parsed) return fail(std::move(parsed.error()));
    note_i3d_change(run, changed);
    // Built before the plan, because `planned_writes` takes over the changed texts and empties
    // `run.density`, both of which the result lists.
    RemovalResult result = result_of(run, changed);
    auto writes = planned_writes(run, std::move(changed));
    if (!writes) return fail(std::move(writes.error()));
    // The plan is already made at this point, so a preview also fails on a path outside the map
    // folder or on deletions that cannot be planned.
    if (!backup) return result;

    // On a failure the caller gets the error alone, and the result built above is dropped.
    if (Status written = apply_planned_writes(*backup, *writes); !written) return fail(std::move(written.error()));
    result.applied = true;
    return result;
}

void to_json(nlohmann::ordered_json& json, const KeptFile& file) {
    json = nlohmann::ordered_json::object();
    json["path"] = file.path;
    json["used_by"] = file.used_by;
}

// `ordered_json` keeps insertion order, so the order of these assignments is the order of the
// output. The item and kept-file lists are converted through the `to_json` overloads of their
// element types.
void to_json(nlohmann::ordered_json& json, const RemovalResult& result) {
    json = nlohmann::ordered_json::object();
    json["map"] = result.map;
    json["applied"] = result.applied;
    json["items"] = result.items;
    json["optional"] = result.optional;
    json["deleted_files"] = result.deleted_files;
    json["deleted_bytes"] = result.deleted_bytes;
    json["kept_files"] = result.kept_files;
    json["changed_files"] = result.changed_files;
    json["placed"] = result.placed;
    json["notes"] = result.notes;
    json["warnings"] = result.warnings;
    json["i3d_changed"] = result.i3d_changed;
}

}  // namespace vrn
