/*
 * Compares the farmland ids painted in a map's layer with the ids farmlands.xml lists, and turns
 * the differences into findings and fix data. check_farmlands reads the usage, reports what could
 * not be read, and calls compare_with_layer only when there are counts for the layer. That step
 * sorts the ids with compare_ids, stops early when the two sides hardly overlap, and otherwise
 * builds the findings and the fix from one result, so both speak of the same entries. Nothing here
 * changes farmlands.xml.
 */
#include "core/checks/map/farmlands.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <set>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/files.hpp"
#include "core/checks/unreadable.hpp"
#include "core/formats/readonce.hpp"
#include "core/map/farmland.hpp"
#include "core/map/fixids.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFarmlandsArea = "Farmlands";

// What the user reads.
constexpr std::string_view kNotCheckedText = "The farmlands could not be checked: {}";
constexpr std::string_view kLayerUnreadText = "The farmland layer could not be read, so its ids were not compared: {}";
constexpr std::string_view kLayerMissingText =
    "The farmland layer farmlands.xml names is not in the map: no land can be bought.";
constexpr std::string_view kHardlyMatchText =
    "The farmland layer and farmlands.xml hardly match: {} of the layer's {} ids are defined in farmlands.xml, which "
    "defines {}. Look at the farmlands on the Farms & placeables tab before changing anything; the app does not "
    "repair this automatically.";
// Filled with "id" or "ids", the list, then "it" or "them": for ids 3 and 9 it reads "has farmland
// ids 3, 9" and "The fix adds them".
constexpr std::string_view kUndefinedText =
    "The farmland layer has farmland {} {}, which farmlands.xml does not define: that land cannot be bought "
    "(\"Farmland-Id not defined in farmland xml file\"). The fix adds {} at the default price.";
constexpr std::string_view kNotInLayerText =
    "farmlands.xml defines farmland {} that the farmland layer does not have: the game skips {} with an error. The "
    "fix removes {}.";
constexpr std::string_view kTwiceText =
    "farmlands.xml defines farmland {} more than once: the game keeps the first. The fix removes the later ones.";
constexpr std::string_view kUnsetShareText =
    "{:.1f}% of the farmland layer has no farmland (id 0): nobody can buy that land, and the game notes "
    "\"Farmland-Id was not set for all pixels\". Paint it on the Data layers tab if it should be for sale.";

using LayerCounts = std::array<std::uint64_t, 256>;

// Text and file are both plain strings, so swapping them would compile and put the path where the
// message belongs.
MapCheckFinding farmland_finding(std::string_view severity, std::string text, std::string file,
                                 std::optional<std::string> fix) {
    return {std::string(severity), std::string(kFarmlandsArea), std::move(text), std::move(file), std::move(fix)};
}

// Ids 1 to 255 that the layer paints; 0 is land of no farmland.
std::set<std::uint32_t> painted_ids(const LayerCounts& counts) {
    std::set<std::uint32_t> ids;
    // The counter is wider than the ids it runs through: an 8-bit one would wrap from 255 to 0 and
    // never reach the array's size of 256.
    for (std::uint32_t id = 1; id < counts.size(); ++id)
        if (counts[id] > 0) ids.insert(id);
    return ids;
}

// The lists add and remove become the fix; the two counts only decide whether the sides overlap
// enough to trust a comparison. distinct_listed counts an id once however often it is listed.
struct IdComparison {
    std::vector<std::uint32_t> add;
    std::vector<FarmlandRemoval> remove;
    std::size_t matched = 0;
    std::size_t distinct_listed = 0;
};

// With layer ids 1, 2, 3 and listed ids 1, 2, 2, 7, the result removes index 2 (id 2, defined
// twice) and index 3 (id 7, not in the layer), adds 3, and has matched 2 and distinct_listed 3. An
// id the layer lacks is removed at every place it is listed, always with that reason, even when it
// is also a duplicate.
IdComparison compare_ids(const std::set<std::uint32_t>& layer_ids, const std::vector<std::uint32_t>& listed) {
    IdComparison out;
    // Holds just the listed ids that the layer has, because the layer test comes first. The first
    // entry of such an id goes in and is kept; later ones fail to insert and are removed.
    std::set<std::uint32_t> seen;
    for (std::size_t index = 0; index < listed.size(); ++index) {
        const std::uint32_t id = listed[index];
        if (!layer_ids.contains(id)) {
            // The index is the position in the list as read, before any removal. Whoever deletes
            // entries by it must allow for the shift that earlier deletions cause.
            out.remove.push_back({index, id, std::string(kNotInLayerReason)});
        } else if (!seen.insert(id).second) {
            out.remove.push_back({index, id, std::string(kDefinedTwiceReason)});
        }
    }
    // The set above cannot serve here, since it leaves out ids the layer lacks, and
    // distinct_listed has to count those too.
    const std::set<std::uint32_t> distinct(listed.begin(), listed.end());
    // The set runs in ascending order without repeats, which gives the add list the order
    // FarmlandsFix promises.
    for (const std::uint32_t id : layer_ids) {
        if (distinct.contains(id))
            ++out.matched;
        else
            out.add.push_back(id);
    }
    out.distinct_listed = distinct.size();
    return out;
}

// Picks by the reason's text, so entries must carry the same constants that are passed here. The
// order of the entries is kept.
std::vector<std::uint32_t> removal_ids(const std::vector<FarmlandRemoval>& removals, std::string_view reason) {
    std::vector<std::uint32_t> ids;
    for (const FarmlandRemoval& removal : removals)
        if (removal.reason == reason) ids.push_back(removal.id);
    return ids;
}

// The findings of a layer that was read, and the fix data when the fix may change the file.
void compare_with_layer(const FarmlandUsage& usage, const LayerCounts& counts, const std::string& file,
                        const std::optional<std::string>& fix_id, FarmlandsCheck& check) {
    const std::set<std::uint32_t> layer_ids = painted_ids(counts);
    IdComparison ids = compare_ids(layer_ids, usage.ids);
    // Less than half of the larger side matching counts as hardly a match. With 10 layer ids and 4
    // listed, all matching, 8 < 10 stops here; with 5 matching, 10 < 10 is false and the
    // comparison goes on. Two empty sides give 0 < 0 and go on too.
    if (2 * ids.matched < std::max(layer_ids.size(), ids.distinct_listed)) {
        check.findings.push_back(farmland_finding(
            "warning", fmt::format(kHardlyMatchText, ids.matched, layer_ids.size(), ids.distinct_listed), file, {}));
        // Leaving before check.fix is set keeps a mass of additions and removals from being
        // offered for a layer and a list that may not belong together.
        return;
    }
    if (!ids.add.empty()) {
        const bool one = ids.add.size() == 1;
        check.findings.push_back(farmland_finding(
            "error", fmt::format(kUndefinedText, one ? "id" : "ids", fmt::join(ids.add, ", "), one ? "it" : "them"),
            file, fix_id));
    }
    if (const auto absent = removal_ids(ids.remove, kNotInLayerReason); !absent.empty()) {
        const bool one = absent.size() == 1;
        check.findings.push_back(farmland_finding("warning",
                                                  fmt::format(kNotInLayerText, fmt::join(absent, ", "),
                                                              one ? "it" : "them", one ? "the entry" : "the entries"),
                                                  file, fix_id));
    }
    if (const auto twice = removal_ids(ids.remove, kDefinedTwiceReason); !twice.empty()) {
        check.findings.push_back(
            farmland_finding("warning", fmt::format(kTwiceText, fmt::join(twice, ", ")), file, fix_id));
    }
    // The start value's type is the type of the sum, so a plain 0 would add up in an int and could
    // overflow on a large layer.
    const std::uint64_t total = std::accumulate(counts.begin(), counts.end(), std::uint64_t{0});
    // The test of the total also guards the division below. With 250 of 1000 counted as id 0, the
    // share is 25.0%.
    if (total > 0 && counts[0] > 0) {
        const double share = static_cast<double>(counts[0]) * 100.0 / static_cast<double>(total);
        check.findings.push_back(farmland_finding("info", fmt::format(kUnsetShareText, share), file, {}));
    }
    // Comes last because it moves the lists out of ids, which the messages above still read.
    // Without a fix id the findings stand but no fix data is given.
    if (fix_id && (!ids.add.empty() || !ids.remove.empty()))
        check.fix = FarmlandsFix{usage.farmlands_xml, file, std::move(ids.add), std::move(ids.remove)};
}

// The finding of a farmlands.xml that does not read or parse; none when it does.
std::optional<MapCheckFinding> unreadable_farmlands_xml(const MapFiles& files) {
    const auto ref = farmlands_file_ref(files);
    // No reference, an empty one or a file that is not there is not a matter of parsing, so the
    // caller falls back to its general note.
    if (!ref || !*ref || !path_is_file(**ref)) return std::nullopt;
    const auto doc = read_xml_once(**ref, "farmlands.xml");
    if (doc) return std::nullopt;
    return unreadable_file_finding(kFarmlandsArea, rel_path(files.mod_dir, **ref), doc.error());
}

}  // namespace

FarmlandsCheck check_farmlands(const MapFiles& files, const fs::path& converter, const fs::path& scratch) {
    FarmlandsCheck check;
    auto usage = read_farmland_usage(files, converter, scratch);
    // The usage error does not say which file failed, so farmlands.xml is tried on its own to
    // choose between a finding about that file and an info note.
    if (!usage) {
        // A farmlands.xml the game cannot read is a problem of the map, not a note.
        if (auto unreadable = unreadable_farmlands_xml(files)) {
            check.findings.push_back(std::move(*unreadable));
            return check;
        }
        check.findings.push_back(
            farmland_finding("info", fmt::format(kNotCheckedText, usage.error().message()), "", std::nullopt));
        return check;
    }
    // Reading went well but there is no farmland usage to compare, so the result has neither
    // findings nor a fix.
    if (!*usage) return check;
    const FarmlandUsage& found = **usage;
    const std::string file = rel_path(files.mod_dir, found.farmlands_xml);
    // A farmlands.xml of the game is never changed.
    const std::optional<std::string> fix_id = path_inside_folder(files.mod_dir, found.farmlands_xml)
                                                  ? std::optional<std::string>(kFixFarmlands)
                                                  : std::nullopt;
    if (found.note)
        check.findings.push_back(farmland_finding("info", fmt::format(kLayerUnreadText, *found.note), file, {}));
    if (!found.layer) check.findings.push_back(farmland_finding("error", std::string(kLayerMissingText), file, {}));
    // Independent of the two tests before it: counts alone decide whether ids are compared, so a
    // layer without them yields no claims about missing or surplus ids.
    if (found.counts) compare_with_layer(found, *found.counts, file, fix_id, check);
    return check;
}

std::optional<FarmlandsFix> plan_farmlands_fix(const MapFiles& files, const fs::path& converter,
                                               const fs::path& scratch) {
    // Runs the whole check again, so the plan follows the same rules and the same early stops as
    // the findings.
    return check_farmlands(files, converter, scratch).fix;
}

}  // namespace vrn
