#include "core/fixes/map/foliage.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/map/refs.hpp"
#include "core/formats/readonce.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/map/fileindex.hpp"
#include "core/map/scene.hpp"
#include "core/mods/moddesc.hpp"
#include "core/store/backup.hpp"
#include "core/base/pathtext.hpp"
#include "core/store/change.hpp"
#include "core/base/fileops.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFoliageOutsideText = "{} lies outside the map folder, so the app does not change it.";

// Larger files are no XML a map maker edits; they are never read.
constexpr std::uintmax_t kLargestSearchedFile = 0x1FFFFFF;

// Attributes that name a foliage layer, in the order they are tried on an element.
struct LayerNameAttribute {
    std::string_view name;
    std::string_view only_on;  // the element it counts on; empty: any
    bool only_in_map_i3d;
};
constexpr std::array<LayerNameAttribute, 3> kLayerNameAttributes{{
    {"name", "FoliageType", true},
    {"foliageTypeName", "", false},
    {"layerName", "", false},
}};

struct NameEdit {
    std::size_t tag = 0;  // '<' of the element's start tag
    std::string_view attribute;
    std::string_view value;  // the crop's name
};

// The layer names of the pairs written as attribute values ("meadowUS"); a file without any is
// not parsed.
bool mentions_a_layer(std::string_view text, const std::vector<LayerRename>& pairs) {
    return std::ranges::any_of(pairs, [&](const LayerRename& p) {
        return text.find(fmt::format("\"{}\"", p.layer)) != std::string_view::npos;
    });
}

std::optional<std::string_view> renamed_to(std::string_view value, const std::vector<LayerRename>& pairs) {
    for (const LayerRename& pair : pairs)
        if (pair.layer == value) return pair.crop;
    return std::nullopt;
}

std::vector<NameEdit> name_edits(const XmlDocument& doc, bool map_i3d, const std::vector<LayerRename>& pairs) {
    std::vector<NameEdit> edits;
    for (const XmlNode node : doc.root().descendants()) {
        if (!node.is_element()) continue;
        for (const LayerNameAttribute& attr : kLayerNameAttributes) {
            if (attr.only_in_map_i3d && !map_i3d) continue;
            if (!attr.only_on.empty() && node.name() != attr.only_on) continue;
            const auto value = node.attribute(attr.name);
            const auto crop = value ? renamed_to(*value, pairs) : std::nullopt;
            if (crop) edits.push_back({node.start(), attr.name, *crop});
        }
    }
    return edits;
}

std::string with_edits(std::string_view text, std::vector<NameEdit> edits) {
    std::ranges::stable_sort(edits, [](const NameEdit& a, const NameEdit& b) { return a.tag > b.tag; });
    std::string out(text);
    for (const NameEdit& edit : edits) out = set_attribute(out, edit.tag, edit.attribute, edit.value);
    return out;
}

// The map i3d first, then the mod's XML files as the folder listing finds them.
std::vector<fs::path> files_to_search(const MapFiles& files) {
    std::vector<fs::path> paths{files.map_i3d};
    auto index = list_files(files.mod_dir);
    if (!index) return paths;
    for (const ListedFile& file : index->files) {
        const fs::path path = files.mod_dir / utf8_path(file.path);
        if (!iequals_ascii(path_utf8(path.extension()), ".xml")) continue;
        std::uintmax_t size = 0;
        if (!file_ops().file_size(path, size) && size <= kLargestSearchedFile) paths.push_back(path);
    }
    return paths;
}

// Renames in one file: whether it was written, or why the fix ends.
Result<bool> rename_in_file(const MapFiles& files, const fs::path& path, bool map_i3d,
                            const std::vector<LayerRename>& pairs, Backup& backup) {
    auto doc = read_text_doc(path);
    if (!doc) return fail(std::move(doc.error()));
    if (!mentions_a_layer(doc->text, pairs)) return false;
    const std::string name = rel_path(files.mod_dir, path);
    const auto parsed = parse_xml(doc->text, name);
    if (!parsed) return false;
    const std::vector<NameEdit> edits = name_edits(*parsed, map_i3d, pairs);
    if (edits.empty()) return false;
    if (!path_inside_folder(files.mod_dir, path)) return fail_msg(fmt::format(kFoliageOutsideText, name));
    const std::string text = with_edits(doc->text, edits);
    if (auto check = parse_xml(text, name); !check) return fail(std::move(check.error()));
    auto bytes = encode_text_doc(*doc, text, name);
    if (!bytes) return fail(std::move(bytes.error()));
    if (auto written = apply_planned_write(backup, {path, std::move(*bytes)}); !written)
        return fail(std::move(written.error()));
    return true;
}

}  // namespace

Result<std::size_t> apply_foliage_names_fix(const MapFiles& files, const GameEnv& env, Backup& backup) {
    const std::vector<LayerRename> pairs = read_map_fruit_types(files, env);
    if (pairs.empty()) return std::size_t{0};
    std::size_t written = 0;
    bool map_i3d = true;
    for (const fs::path& path : files_to_search(files)) {
        auto renamed = rename_in_file(files, path, map_i3d, pairs, backup);
        if (!renamed) return fail(std::move(renamed.error()));
        if (*renamed) ++written;
        map_i3d = false;
    }
    return written;
}

FixPlanStep plan_step_foliage_names(const MapFiles& files, const FixPlanning& planning) {
    std::vector<FixNote> items;
    const std::string i3d = rel_path(files.mod_dir, files.map_i3d);
    for (const auto& rename : read_map_fruit_types(files, planning.env))
        items.push_back({i3d, fmt::format("foliage layer {} becomes {}", rename.layer, rename.crop)});
    return fix_plan_step(kFixFoliageNames, std::move(items));
}

Result<FixDone> run_step_foliage_names(const MapRun& run) {
    const std::size_t renames = read_map_fruit_types(run.files, run.env).size();
    auto files = apply_foliage_names_fix(run.files, run.env, run.backup);
    if (!files) return fail(std::move(files.error()));
    // The count is what was renamed, so a run that changed files never reads as nothing done.
    const std::uint64_t done = renames > 0 ? renames : *files;
    return done_counting(
        done, fmt::format("{} renamed in {}", plural_count(renames, "foliage layer"), plural_count(*files, "file")));
}

}  // namespace vrn
