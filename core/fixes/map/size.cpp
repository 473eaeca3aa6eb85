/*
 * Brings the width and height on the map XML's root in line with the terrain's size. The plan step
 * and the run step both start from map_size_mismatch; the run then hands the terrain's size to
 * apply_map_size_fix, which checks, reads, edits and encodes before its single write. A failure in
 * any of those earlier stages returns its error with the file as it was.
 */
#include "core/fixes/map/size.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/base/files.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/map/fixids.hpp"
#include "core/store/change.hpp"

namespace vrn {

namespace {

constexpr std::string_view kMapXmlName = "map.xml";
constexpr std::string_view kSizeOutsideMod = "{} lies outside the mod folder, so the app does not change it.";
constexpr std::string_view kBadTerrainSize = "The terrain's size {} is no size to give the map.";

// The map XML's text with the root's width and height set to `value`.
Result<std::string> with_size_attributes(const std::string& text, const std::string& value) {
    // The text is parsed again between the two edits because setting width can move what follows:
    // going from "512" to "2048" adds a character, so positions from the first parse no longer fit
    // the edited text.
    auto doc = parse_xml(text, kMapXmlName);
    if (!doc) return fail(std::move(doc.error()));
    const std::string with_width = set_attribute(text, doc->root().start(), "width", value);
    auto reparsed = parse_xml(with_width, kMapXmlName);
    if (!reparsed) return fail(std::move(reparsed.error()));
    return set_attribute(with_width, reparsed->root().start(), "height", value);
}

}  // namespace

Status apply_map_size_fix(const MapFiles& files, Backup& backup, double terrain) {
    // NaN and the infinities fail isfinite, zero and negative sizes fail the comparison; 2048
    // passes.
    if (!std::isfinite(terrain) || !(terrain > 0)) return fail_msg(fmt::format(kBadTerrainSize, terrain));
    if (!inside_mod_dir(files, files.map_xml))
        return fail_msg(fmt::format(kSizeOutsideMod, rel_path(files.mod_dir, files.map_xml)));
    // Plan: the new text in the file's own encoding, before anything is recorded or written.
    auto doc = read_text_doc(files.map_xml);
    if (!doc) return fail(std::move(doc.error()));
    auto text = with_size_attributes(doc->text, size_number_text(terrain));
    if (!text) return fail(std::move(text.error()));
    auto bytes = encode_text_doc(*doc, *text, rel_path(files.mod_dir, files.map_xml));
    if (!bytes) return fail(std::move(bytes.error()));
    // Apply: recorded in the backup, then written whole.
    const PlannedWrite write{files.map_xml, std::move(*bytes)};
    // The span covers the one local write, which lives until the call has returned.
    return apply_planned_writes(backup, {&write, 1});
}

FixPlanStep plan_step_map_size(const MapFiles& files, const FixPlanning&) {
    std::vector<FixNote> items;
    // Without a mismatch the step comes back with no items.
    if (auto mismatch = map_size_mismatch(files)) {
        const std::string size = size_words_text(mismatch->terrain);
        items.push_back({rel_path(files.mod_dir, files.map_xml),
                         fmt::format("{} becomes {} x {} m", mismatch->current, size, size)});
    }
    return fix_plan_step(kFixMapSize, std::move(items));
}

Result<FixDone> run_step_map_size(const MapRun& run) {
    // The mismatch is worked out anew from the files, so a map that already agrees by now gives an
    // empty FixDone and is not written.
    auto mismatch = map_size_mismatch(run.files);
    if (!mismatch) return FixDone{};
    if (auto set = apply_map_size_fix(run.files, run.backup, mismatch->terrain); !set)
        return fail(std::move(set.error()));
    const std::string size = size_words_text(mismatch->terrain);
    return done_counting(1, fmt::format("map size set to {} x {} m", size, size));
}

}  // namespace vrn
