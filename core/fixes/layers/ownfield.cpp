// Giving the map its own field state layers, as the layer check plans it: the map gets its own
// copy of each at the ground's size (blank, or the game's scaled by a whole factor) and its
// field-ground entries name the copies. The game's files are never changed; a game field-ground
// config is copied into the map first and map.xml pointed at the copy.

#include <fmt/format.h>

#include <algorithm>

#include "core/base/files.hpp"
#include "core/base/nametaken.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/plural.hpp"
#include "core/base/progress.hpp"
#include "core/checks/checkhelpers.hpp"
#include "core/checks/layer/list.hpp"
#include "core/fixes/layers/layerfixes.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/layers/layerio.hpp"
#include "core/map/fixids.hpp"
#include "core/map/scene.hpp"
#include "core/store/change.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr struct {
    std::string_view log_blank = "  {}: blank, {} x {} px ({})";
    std::string_view log_scaled = "  {}: {} scaled from {} px to {} px ({})";
    std::string_view log_map_xml = "  {}: <fieldGround> now names {}, a copy of the game's";
    std::string_view log_entry = "  {}: <{}> now names {}";
    std::string_view failed = "{}: {}";
    std::string_view missing_entry = "{}: not every layer has an entry. Nothing was written.";
    std::string_view no_field_ground = "map.xml names no field ground file. Nothing was written.";
    // The fix's id doubles as the name of its subfolder in the scratch folder, where its
    // conversions run.
    std::string_view scratch = kFixOwnFieldLayers;
} own_field_texts;

// ---- carrying it out ----

struct PreparedFile {
    // Holds the finished bytes in memory, so that every layer can be made before the first one is
    // written.
    fs::path path;
    std::string bytes;
};

// Makes the bytes of each layer the map does not have yet. The first failure ends it, and since
// nothing has been written to the map by then, there is nothing to undo.
Result<std::vector<PreparedFile>> prepare_files(const OwnFieldLayers& status, const fs::path& converter,
                                                const fs::path& scratch) {
    std::vector<PreparedFile> prepared;
    for (const OwnFieldLayer& entry : status.entries) {
        // No file is needed here, but the entry stays in status.entries, so repointed_config still
        // makes the config name it.
        if (entry.has_own) continue;
        if (entry.blank) {
            job_log("", say(own_field_texts.log_blank, entry.target_file, grouped(entry.size), grouped(entry.size),
                            entry.kind));
            // entry.size has to be a non-zero multiple of 256, as blank_grle returns an empty
            // string for any other.
            prepared.push_back({entry.target, blank_grle(entry.size)});
            continue;
        }
        job_log("", say(own_field_texts.log_scaled, entry.target_file, entry.file, grouped(entry.game_size),
                        grouped(entry.size), entry.kind));
        // Runs on the picture between the two conversions and brings it from the game's side to
        // the ground's. It holds `entry` by reference, which stays valid for the call below.
        const PngTransform scale = [&](const std::string& png) {
            return rescale_layer_png(png, entry.game_size, entry.size);
        };
        auto grle = png_to_grle(entry.game_path, converter, scratch / utf8_path(own_field_texts.scratch), scale);
        if (!grle) return fail_msg(say(own_field_texts.failed, entry.file, grle.error().message()));
        prepared.push_back({entry.target, std::move(grle->first)});
    }
    return prepared;
}

// Reads source_config but reports errors under target_config's name, which is the file the text
// will end up in. The caller must have checked that source_config is set.
Result<std::string> repointed_config(const MapFiles& files, const OwnFieldLayers& status) {
    auto text = read_text(*status.source_config);
    if (!text) return fail(std::move(text.error()));
    const std::string shown = rel_path(files.mod_dir, status.target_config);
    auto doc = parse_xml(*text, shown);
    if (!doc) return fail(std::move(doc.error()));
    std::vector<FilenameEdit> edits;
    for (const OwnFieldLayer& entry : status.entries) {
        const XmlNode element = density_map_entry(*doc, entry.element);
        // One missing entry fails the whole fix, because its layer would be written without any
        // config naming it.
        if (!element) return fail_msg(say(own_field_texts.missing_entry, shown));
        // The offsets refer to the text as it was parsed, so all edits are collected first and
        // applied together. Changing one filename at once would shift the offsets of the entries
        // after it.
        edits.push_back({element.start(), entry.target_file});
    }
    return set_filenames(std::move(*text), std::move(edits));
}

// Needed only when the field ground file is copied into the map. It returns the changed text and
// leaves the writing to write_own_layers.
Result<std::string> repointed_map_xml(const MapFiles& files, const std::string& copy) {
    auto text = read_text(files.map_xml);
    if (!text) return fail(std::move(text.error()));
    auto doc = parse_xml(*text, "map.xml");
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode element = first_element_named(*doc, "fieldGround");
    if (!element) return fail_msg(std::string(own_field_texts.no_field_ground));
    job_log("", say(own_field_texts.log_map_xml, rel_path(files.mod_dir, files.map_xml), copy));
    return set_attribute(*text, element.start(), "filename", copy);
}

// Tests every destination before the first write, so a refused path cannot leave the map half
// changed. map.xml is tested only when it is going to be rewritten.
Status check_writes_inside(const MapFiles& files, const OwnFieldLayers& status,
                           const std::vector<PreparedFile>& prepared) {
    for (const PreparedFile& file : prepared)
        if (auto st = require_inside_map(files, file.path); !st) return st;
    if (auto st = require_inside_map(files, status.target_config); !st) return st;
    if (status.config_copy) return require_inside_map(files, files.map_xml);
    return {};
}

// Layers are written first, then the config that names them, then the map.xml that names the
// config. If a write fails on the way, no file written so far refers to one that is still to come:
// a failure at the second layer leaves both XML files as they were.
Status write_own_layers(const MapFiles& files, Backup& backup, const OwnFieldLayers& status,
                        const std::vector<PreparedFile>& prepared, const std::string& config,
                        const std::optional<std::string>& map_xml) {
    for (const PreparedFile& file : prepared)
        if (auto st = write_layer_file(backup, file.path, file.bytes); !st) return st;
    const std::string shown = rel_path(files.mod_dir, status.target_config);
    for (const OwnFieldLayer& entry : status.entries)
        job_log("", say(own_field_texts.log_entry, shown, entry.element, entry.target_file));
    if (auto st = apply_planned_write(backup, {status.target_config, bom_kept_bytes(status.target_config, config)});
        !st)
        return st;
    // No map.xml text means map.xml already leads to the config just written, so the work ends
    // here.
    if (!map_xml) return {};
    return apply_planned_write(backup, {files.map_xml, bom_kept_bytes(files.map_xml, *map_xml)});
}

}  // namespace

// Everything is prepared in memory, then the paths are checked, then the files are written, and
// each stage returns on its first error. Zero means there was nothing to do and is not a failure.
Result<std::size_t> apply_own_field_layers_fix(const MapFiles& files, Backup& backup, const fs::path& converter,
                                               const fs::path& scratch) {
    const auto inventory = map_layer_inventory(files, converter, scratch);
    if (!inventory) return 0;
    const OwnFieldLayers status = own_field_layers_status(files, inventory->layers);
    // This test must come before repointed_config, which dereferences source_config.
    if (!status.source_config) return 0;

    auto prepared = prepare_files(status, converter, scratch);
    if (!prepared) return fail(std::move(prepared.error()));
    auto config = repointed_config(files, status);
    if (!config) return fail(std::move(config.error()));
    std::optional<std::string> map_xml;
    if (status.config_copy) {
        auto changed = repointed_map_xml(files, *status.config_copy);
        if (!changed) return fail(std::move(changed.error()));
        map_xml = std::move(*changed);
    }
    if (auto st = check_writes_inside(files, status, *prepared); !st) return fail(std::move(st.error()));
    if (auto st = write_own_layers(files, backup, status, *prepared, *config, map_xml); !st)
        return fail(std::move(st.error()));
    // Layers that already had their own file are counted too, so the number can be higher than
    // that of the layer files written.
    return status.entries.size();
}

namespace {

// Tests has_own before blank, in the same order as prepare_files, so the plan describes what the
// run will do for the layer.
std::string own_field_source(const OwnFieldLayer& layer) {
    if (layer.has_own) return "the map's own file";
    if (layer.blank) return "blank, " + square_text(layer.size);
    return fmt::format("{} scaled to {}", generic_path_utf8(layer.game_path.filename()), square_text(layer.size));
}

}  // namespace

// The preview uses the same own_field_layers_status as the fix but only turns it into notes. The
// fix works the status out again when it runs, so a change to the rules there reaches both.
FixPlanStep plan_step_own_field_layers(const MapFiles& files, const FixPlanning& planning) {
    const MapcheckScratch paths = mapcheck_scratch_paths(planning.options);
    auto inventory = map_layer_inventory(files, paths.converter, paths.scratch);
    // Without an inventory the step is returned with no items and no skipped notes.
    if (!inventory) return fix_plan_step(kFixOwnFieldLayers);
    OwnFieldLayers status = own_field_layers_status(files, inventory->layers);
    std::vector<FixNote> items;
    for (const auto& layer : status.entries)
        items.push_back({layer.target_file,
                         fmt::format("{}: {}, in place of {}", layer.kind, own_field_source(layer), layer.file)});
    if (status.config_copy)
        items.push_back({*status.config_copy,
                         fmt::format("a copy of the game's field ground file that names the map's layers; {} is "
                                     "pointed at it",
                                     rel_path(files.mod_dir, files.map_xml))});
    std::vector<FixNote> skipped;
    // The strings can be moved out because status is not used again after this loop.
    for (auto& layer : status.skipped) skipped.push_back({std::move(layer.file), std::move(layer.reason)});
    return fix_plan_step(kFixOwnFieldLayers, std::move(items), std::move(skipped));
}

Result<FixDone> run_step_own_field_layers(const MapRun& run) {
    return run_layer_apply(run, apply_own_field_layers_fix, "field layer", "made the map's own");
}

}  // namespace vrn
