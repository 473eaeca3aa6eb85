// The info layers fix: all-zero GRLE files for the info layers a map lacks, and the field-ground
// and weed entries that shared a file pointed at files of their own. Also what the layer fixes
// share: refusing paths outside the map, writing a recorded file, and re-pointing entries.

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/progress.hpp"
#include "core/fixes/layers/layerfixes.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/map/scene.hpp"
#include "core/store/change.hpp"
#include "core/base/plural.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// These templates go through fmt::runtime, which turns off the compile-time check of placeholders
// against arguments. Whoever changes a placeholder has to check the calls by hand.
constexpr struct {
    std::string_view outside = "{} lies outside the map folder, so the app does not write it. Nothing was written.";
    std::string_view log_blank = "  {}: blank, {} x {} px ({})";
    std::string_view log_entry = "  {}: <{}> now names {}";
} blank_texts;

// The weed entry is an infoLayer somewhere inside the first weed element, not a child of
// densityMaps, so it needs its own search. Gives an empty node when either is missing.
XmlNode weed_entry(const XmlDocument& doc) {
    const XmlNode weed = first_element_named(doc, "weed");
    if (!weed) return {};
    for (const XmlNode node : weed.descendants())
        if (node.is_element() && node.name() == "infoLayer") return node;
    return {};
}

// One config file's text with its entries re-pointed, ready to write.
struct ConfigEdit {
    fs::path path;
    std::string text;
    // One line for each re-pointed entry. apply_info_layers_fix uses the number of lines as its
    // count of changed entries, so no other lines may be added here.
    std::vector<std::string> log_lines;
};

// The plan's entries grouped by config file, the files in path order, the entries in plan order.
std::map<fs::path, std::vector<const BlankLayer*>> entries_by_config(const InfoLayerPlan& plan) {
    // The pointers refer to plan.blanks, so the plan must stay alive and unchanged while the map
    // is used. Layers without a config path are left out.
    std::map<fs::path, std::vector<const BlankLayer*>> by_config;
    for (const BlankLayer& blank : plan.blanks)
        if (blank.config_path) by_config[*blank.config_path].push_back(&blank);
    return by_config;
}

// Reads the config and re-points the entries it has; none when it has none of them.
Result<std::optional<ConfigEdit>> edit_config(const MapFiles& files, const fs::path& config,
                                              const std::vector<const BlankLayer*>& entries) {
    auto text = read_text(config);
    if (!text) return fail(std::move(text.error()));
    const std::string shown = rel_path(files.mod_dir, config);
    auto doc = parse_xml(*text, shown);
    if (!doc) return fail(std::move(doc.error()));
    ConfigEdit edit{config, {}, {}};
    std::vector<FilenameEdit> edits;
    for (const BlankLayer* entry : entries) {
        // The plan names the element, but the config is parsed again here to get offsets that fit
        // the text about to be edited.
        const XmlNode element = entry->element == "weed" ? weed_entry(*doc) : density_map_entry(*doc, entry->element);
        // An entry the config does not have is skipped without an error, so neither the log nor
        // the count mentions it.
        if (!element) continue;
        edit.log_lines.push_back(
            fmt::format(fmt::runtime(blank_texts.log_entry), shown, element.name(), entry->reference));
        edits.push_back({element.start(), entry->reference});
    }
    if (edits.empty()) return std::optional<ConfigEdit>();
    // The text can be moved now because the edits hold plain offsets and copied values, and the
    // parsed document is not used any more.
    edit.text = set_filenames(std::move(*text), std::move(edits));
    return std::optional(std::move(edit));
}

// Every write the plan makes must stay inside the map.
Status check_plan_inside(const MapFiles& files, const InfoLayerPlan& plan) {
    for (const BlankLayer& blank : plan.blanks) {
        // A layer file that exists is not written, so its path needs no check. The config is
        // checked in both cases, since its entry may still be re-pointed.
        if (!blank.exists)
            if (auto st = require_inside_map(files, blank.path); !st) return st;
        if (blank.config_path)
            if (auto st = require_inside_map(files, *blank.config_path); !st) return st;
    }
    return {};
}

Result<std::size_t> write_blanks(const InfoLayerPlan& plan, Backup& backup) {
    std::size_t written = 0;
    for (const BlankLayer& blank : plan.blanks) {
        // Leaves the map's own layer files as they are; only their config entries may change.
        if (blank.exists) continue;
        job_log("", fmt::format(fmt::runtime(blank_texts.log_blank), blank.file, grouped(blank.size),
                                grouped(blank.size), blank.names));
        // The first failure ends the loop. Blanks written before it are not taken back here.
        if (auto st = write_layer_file(backup, blank.path, blank_grle(blank.size)); !st)
            return fail(std::move(st.error()));
        ++written;
    }
    return written;
}

}  // namespace

Status require_inside_map(const MapFiles& files, const fs::path& path) {
    if (inside_mod_dir(files, path)) return {};
    return fail_msg(fmt::format(fmt::runtime(blank_texts.outside), path_display(path)));
}

Status write_layer_file(Backup& backup, const fs::path& path, std::string_view bytes) {
    // The planned write owns its content, so the bytes are copied and the caller's buffer need not
    // live on.
    return apply_planned_write(backup, {path, std::string(bytes)});
}

XmlNode density_map_entry(const XmlDocument& doc, std::string_view name) {
    // The parent is checked too, because an element of the same name elsewhere in the file is not
    // a density map entry. The first match counts.
    for (const XmlNode node : doc.root().descendants())
        if (node.is_element() && node.name() == name && node.parent().name() == "densityMaps") return node;
    return {};
}

std::string set_filenames(std::string text, std::vector<FilenameEdit> edits) {
    // The last offset first, so no edit moves one still to come.
    std::ranges::stable_sort(edits, std::greater<>(), &FilenameEdit::offset);
    // With edits at 50 and 400 the one at 400 is made first, so 50 still points at its element.
    // Edits with equal offsets keep their given order.
    for (const FilenameEdit& edit : edits) text = set_attribute(text, edit.offset, "filename", edit.value);
    return text;
}

Result<InfoLayersFixed> apply_info_layers_fix(const MapFiles& files, Backup& backup, const fs::path& converter,
                                              const fs::path& scratch) {
    const InfoLayerPlan plan = info_layers_plan(files, converter, scratch);
    // Checks all targets before anything is written, so one path outside the map stops the whole
    // fix with the map unchanged.
    if (auto st = check_plan_inside(files, plan); !st) return fail(std::move(st.error()));
    // All configs are read, parsed and edited in memory first. One that cannot be read or parsed
    // ends the fix before the first write.
    std::vector<ConfigEdit> configs;
    for (const auto& [config, entries] : entries_by_config(plan)) {
        auto edit = edit_config(files, config, entries);
        if (!edit) return fail(std::move(edit.error()));
        if (*edit) configs.push_back(std::move(**edit));
    }

    InfoLayersFixed fixed;
    // The layer files come before the configs, so a failure between the two does not leave a
    // config naming a blank that was not written.
    auto written = write_blanks(plan, backup);
    if (!written) return fail(std::move(written.error()));
    fixed.blanks_written = *written;
    for (const ConfigEdit& config : configs) {
        for (const std::string& line : config.log_lines) job_log("", line);
        if (auto st = apply_planned_write(backup, {config.path, bom_kept_bytes(config.path, config.text)}); !st)
            return fail(std::move(st.error()));
        fixed.entries_changed += config.log_lines.size();
    }
    return fixed;
}

FixPlanStep plan_step_info_layers(const MapFiles& files, const FixPlanning& planning) {
    const MapcheckScratch paths = mapcheck_scratch_paths(planning.options);
    // Uses the same planning call as apply_info_layers_fix, but only turns the result into notes
    // and writes no layer or config.
    InfoLayerPlan plan = info_layers_plan(files, paths.converter, paths.scratch);
    std::vector<FixNote> items;
    for (const auto& blank : plan.blanks) {
        const std::string what = blank.exists ? std::string("the map's own file") : "blank, " + square_text(blank.size);
        // A layer without an element has no config entry to show, so this part of the text stays
        // empty.
        const std::string named =
            blank.element.empty() ? std::string() : fmt::format("; <{}> names {}", blank.element, blank.reference);
        items.push_back({blank.file, fmt::format("{}: {}{}", blank.names, what, named)});
    }
    std::vector<FixNote> skipped;
    // Moves the texts out of the plan, so plan.skipped must not be read after this loop.
    for (auto& layer : plan.skipped) skipped.push_back({std::move(layer.file), std::move(layer.reason)});
    return fix_plan_step(kFixInfoLayers, std::move(items), std::move(skipped));
}

Result<FixDone> run_step_info_layers(const MapRun& run) {
    auto fixed = apply_info_layers_fix(run.files, run.backup, run.paths.converter, run.paths.scratch);
    if (!fixed) return fail(std::move(fixed.error()));
    const std::size_t made = fixed->blanks_written;
    const std::size_t given = fixed->entries_changed;
    std::string summary = fmt::format("{} made", plural_count(made, "layer"));
    if (given > 0)
        summary +=
            fmt::format(", {} given a file of {}", plural_count(given, "entry"), given == 1 ? "its own" : "their own");
    // Files and entries are added up: 2 layers made and 1 entry re-pointed count as 3.
    return done_counting(made + given, std::move(summary));
}

}  // namespace vrn
