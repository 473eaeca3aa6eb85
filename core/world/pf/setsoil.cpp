// Setting a map's soil map: the request, building the soil map from its source, writing it through
// the converter, and pointing the map XML (and, when asked, the map i3d) at it.

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/jsonread.hpp"
#include "core/base/toolrun.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/grle.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/layers/layerio.hpp"
#include "core/store/backup.hpp"
#include "core/store/mapfiles.hpp"
#include "core/world/pf/files.hpp"
#include "core/world/pf/soil.hpp"
#include "core/base/pathtext.hpp"
#include "core/store/change.hpp"
#include "core/base/plural.hpp"
#include "core/base/scratch.hpp"

namespace vrn {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

constexpr struct {
    std::string_view soil_types = "The soil types are numbered 0 to 3 in a soil map.";
    std::string_view not_found = "{} was not found.";
    std::string_view no_mod = "Precision Farming was not found in the mods folders (Settings).";
    std::string_view not_mod_map = "{} is not one of the mod's soil maps.";
    std::string_view mod_lacks = "The mod has no soil map named {}.";
    std::string_view not_map_grle = "{} is not a GRLE of this map.";
    std::string_view not_set_up = "grleconvert is not set up.";
    std::string_view could_not_write = "grleconvert could not write the soil map: {}";
    std::string_view wrong_size = "grleconvert did not write the size that was asked for.";
    std::string_view written = "{}: {} px a side ({})";
    std::string_view picture = "{}: the picture beside it was rewritten to match";
    std::string_view named = "{}: <precisionFarming> names {} as the soil map";
    std::string_view linked = "{}: soilMap info layer on {}";
    std::string_view outside = "{} lies outside the map's folder, so no soil map is written there.";
    std::string_view file_outside = "{} lies outside the map's folder, so it is not changed.";
    std::string_view invalid_length = "invalid length {}, expected an array of length 4";
    std::string_view tag_expected = "internally tagged enum SoilSource";
} set_soil_texts;

constexpr std::string_view kSoilFile = "infoLayer_soilMap.grle";
constexpr std::string_view kKinds[] = {"uniform", "random", "file", "mod", "existing"};

Status decode_shares(const Json& json, std::array<double, 4>& out) {
    std::vector<double> values;
    if (Status read = decode_json(json, values); !read) return read;
    if (values.size() != 4) return fail_msg(fmt::format(fmt::runtime(set_soil_texts.invalid_length), values.size()));
    std::copy(values.begin(), values.end(), out.begin());
    return {};
}

// The variant's own keys, read from the object (or the array after its kind).
Status decode_variant(const Json& json, std::size_t kind, SoilSource& out) {
    switch (kind) {
        case 0: {
            SoilUniform v;
            JsonRecord r(json, "SoilSource::Uniform");
            r.required("soil", v.soil).required("size", v.size);
            out = v;
            return r.done();
        }
        case 1: {
            SoilRandom v;
            Json shares;
            JsonRecord r(json, "SoilSource::Random");
            r.required("size", v.size).required("seed", v.seed).required("patch", v.patch).required("shares", shares);
            if (Status done = r.done(); !done) return done;
            if (Status read = decode_shares(shares, v.shares); !read) return read;
            out = v;
            return {};
        }
        case 2: {
            SoilFromFile v;
            JsonRecord r(json, "SoilSource::File");
            r.required("path", v.path).optional("size", v.size);
            out = v;
            return r.done();
        }
        case 3: {
            SoilFromMod v;
            JsonRecord r(json, "SoilSource::Mod");
            r.required("name", v.name).optional("size", v.size);
            out = v;
            return r.done();
        }
        default: {
            SoilExisting v;
            JsonRecord r(json, "SoilSource::Existing");
            r.required("path", v.path);
            out = v;
            return r.done();
        }
    }
}

Status decode_source(const Json& json, SoilSource& out) {
    std::size_t kind = 0;
    if (json.is_array()) {
        if (json.empty()) return fail_msg("missing field `kind`");
        if (Status read = decode_json_name(json[0], kKinds, kind); !read) return read;
        return decode_variant(Json(json.begin() + 1, json.end()), kind, out);
    }
    if (!json.is_object()) return fail(invalid_json_type(json, set_soil_texts.tag_expected));
    const auto found = json.find("kind");
    if (found == json.end()) return fail_msg("missing field `kind`");
    if (Status read = decode_json_name(*found, kKinds, kind); !read) return read;
    return decode_variant(json, kind, out);
}

}  // namespace

Status decode_json(const Json& json, SoilRequest& out) {
    Json source;
    JsonRecord record(json, "SoilRequest");
    record.required("source", source).defaulted("link_i3d", out.link_i3d);
    if (Status done = record.done(); !done) return done;
    return decode_source(source, out.source);
}

Result<std::string> set_map_xml_soil_map(std::string_view text, std::string_view path) {
    auto doc = parse_xml(text, "map xml");
    if (!doc) return fail(std::move(doc.error()));
    const PathMatch found = find_path(*doc, {Step("precisionFarming"), Step("soilMap")});
    if (found.count == 2) return set_attribute(text, found.element.start(), "filename", path);
    return insert_at_path(text, {Step("precisionFarming")},
                          fmt::format("<soilMap filename=\"{}\"/>", escape_attr(path)));
}

namespace {

struct SoilContext {
    const MapFiles& files;
    const fs::path& converter;
    const fs::path& scratch;
    const std::vector<fs::path>& mods;
};

Result<SoilGrid> grid_from_file(const SoilContext& c, const SoilFromFile& source) {
    const fs::path path = utf8_path(source.path);
    if (!path_is_file(path)) return fail_msg(fmt::format(fmt::runtime(set_soil_texts.not_found), source.path));
    Result<SoilGrid> grid;
    if (ends_with_ascii_ci(source.path, ".grle")) {
        grid = read_grle_soil_map(c.converter, path, c.scratch);
    } else {
        auto bytes = read_file(path);
        if (!bytes) return fail(std::move(bytes.error()));
        grid = soil_from_picture(*bytes);
    }
    if (!grid) return grid;
    return resize_soil_grid(std::move(*grid), source.size);
}

bool is_soil_map_name(std::string_view name) {
    if (name.empty()) return false;
    for (char ch : name)
        if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'))
            return false;
    return true;
}

Result<SoilGrid> grid_from_mod(const SoilContext& c, const SoilFromMod& source) {
    const auto mod = find_pf_mod(c.mods);
    if (!mod) return fail_msg(std::string(set_soil_texts.no_mod));
    if (!is_soil_map_name(source.name))
        return fail_msg(fmt::format(fmt::runtime(set_soil_texts.not_mod_map), source.name));
    auto bytes = read_mod_entry(*mod, fmt::format("soilMaps/{}.grle", source.name));
    if (!bytes) return fail(std::move(bytes.error()));
    if (!*bytes) return fail_msg(fmt::format(fmt::runtime(set_soil_texts.mod_lacks), source.name));
    const fs::path copy = c.scratch / "mod.grle";
    if (Status written = write_file(copy, **bytes); !written) return fail(std::move(written.error()));
    auto grid = read_grle_soil_map(c.converter, copy, c.scratch);
    if (!grid) return grid;
    return resize_soil_grid(std::move(*grid), source.size);
}

Result<SoilGrid> build_grid(const SoilContext& c, const SoilSource& source) {
    if (const auto* uniform = std::get_if<SoilUniform>(&source)) {
        if (Status ok = check_soil_map_size(uniform->size); !ok) return fail(std::move(ok.error()));
        if (uniform->soil > 3) return fail_msg(std::string(set_soil_texts.soil_types));
        return SoilGrid{
            uniform->size, std::vector<std::uint8_t>(std::size_t{uniform->size} * uniform->size, uniform->soil), {}};
    }
    if (const auto* random = std::get_if<SoilRandom>(&source))
        return generate_soil_map(random->size, random->seed, random->patch, random->shares);
    if (const auto* file = std::get_if<SoilFromFile>(&source)) return grid_from_file(c, *file);
    return grid_from_mod(c, std::get<SoilFromMod>(source));
}

// The map's own GRLE the "existing" source names, refused unless it lies inside the mod folder.
Result<fs::path> existing_soil_file(const MapFiles& files, const SoilExisting& source) {
    const auto rel = contained_map_path(source.path);
    const fs::path file = rel ? files.mod_dir / utf8_path(*rel) : fs::path();
    const auto head = rel ? read_file_head(file) : std::nullopt;
    if (!head || std::string_view(head->data(), 4) != "GRLE" || !path_inside_folder(files.mod_dir, file))
        return fail_msg(fmt::format(fmt::runtime(set_soil_texts.not_map_grle), source.path));
    return file;
}

// Where a new soil map is written: the GRLE the map XML names, else the destination folder's file.
// Either must lie inside the mod folder; a rooted or climbing name is refused, not reinterpreted.
Result<fs::path> soil_target(const MapFiles& files, const SoilLayerInfo& layer, const std::string& current_raw) {
    const std::string current = normalize_map_path(current_raw);
    fs::path target;
    if (!current.empty() && ends_with_ascii_ci(current, ".grle")) {
        const auto rel = contained_map_path(current_raw);
        if (!rel)
            return fail_msg(
                fmt::format(fmt::runtime(set_soil_texts.outside), std::string(trim_white_space(current_raw))));
        target = files.mod_dir / utf8_path(*rel);
    } else {
        if (is_rooted_ref(layer.dest_ref))
            return fail_msg(fmt::format(fmt::runtime(set_soil_texts.outside), layer.dest_ref));
        target = (layer.dest_folder / utf8_path(kSoilFile)).lexically_normal();
    }
    if (!path_inside_folder(files.mod_dir, target))
        return fail_msg(fmt::format(fmt::runtime(set_soil_texts.outside), path_display(target)));
    return target;
}

// What step by step will be written.
struct SoilPlan {
    fs::path soil_file;
    std::optional<std::string> grle;  // the converter's bytes; none for "existing"
    std::string png;
    std::string xml_text;
    std::optional<std::string> i3d_text;
    std::string layer_name;
    PfReport report;
};

Status convert_grid(const SoilContext& c, const SoilGrid& grid, SoilPlan& plan) {
    if (c.converter.empty() || !path_is_file(c.converter)) return fail_msg(std::string(set_soil_texts.not_set_up));
    const std::vector<std::uint32_t> values(grid.pixels.begin(), grid.pixels.end());
    auto png = encode_layer_png(grid.size, grid.size, values, true);
    if (!png) return fail(std::move(png.error()));
    const fs::path png_path = c.scratch / "soilMap.png";
    const fs::path grle_path = c.scratch / "soilMap.grle";
    if (Status written = write_file(png_path, *png); !written) return fail(std::move(written.error()));
    auto ran = run_converter_to_scratch(c.converter, png_path, grle_path, {"--channels", "3"});
    if (!ran) return fail(std::move(ran.error()));
    if (!ran->ok || !path_is_file(grle_path))
        return fail_msg(fmt::format(fmt::runtime(set_soil_texts.could_not_write), trim_white_space(ran->text)));
    auto grle = read_file(grle_path, ReadKind::Layer);
    if (!grle) return fail(std::move(grle.error()));
    const auto le16 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>((*grle)[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>((*grle)[at + 1])) << 8;
    };
    if (grle->size() < 12 || !grle->starts_with("GRLE") || le16(6) * 256 != grid.size || le16(10) * 256 != grid.size)
        return fail_msg(std::string(set_soil_texts.wrong_size));
    plan.grle = std::move(*grle);
    plan.png = std::move(*png);
    plan.report.done.push_back(fmt::format(fmt::runtime(set_soil_texts.written),
                                           rel_path(c.files.mod_dir, plan.soil_file), grouped(grid.size),
                                           soil_share_text(grid.pixels)));
    plan.report.notes.insert(plan.report.notes.end(), grid.notes.begin(), grid.notes.end());
    return {};
}

Status write_soil_files(const MapFiles& files, Backup& backup, const SoilPlan& plan, PfReport& report) {
    if (Status written = apply_planned_write(backup, {plan.soil_file, *plan.grle}); !written) return written;
    const fs::path picture = fs::path(plan.soil_file).replace_extension("png");
    if (!path_is_file(picture)) return {};
    if (Status written = apply_planned_write(backup, {picture, plan.png}); !written) return written;
    report.done.push_back(fmt::format(fmt::runtime(set_soil_texts.picture), rel_path(files.mod_dir, picture)));
    return {};
}

Status write_soil_plan(const MapFiles& files, Backup& backup, const std::string& old_xml, const SoilPlan& plan,
                       PfReport& report) {
    const bool xml_changes = plan.xml_text != old_xml;
    if (xml_changes && !files.map_xml_inside)
        return fail_msg(fmt::format(fmt::runtime(set_soil_texts.file_outside), path_display(files.map_xml)));
    if (plan.i3d_text && !files.map_i3d_inside)
        return fail_msg(fmt::format(fmt::runtime(set_soil_texts.file_outside), path_display(files.map_i3d)));
    if (plan.grle)
        if (Status written = write_soil_files(files, backup, plan, report); !written) return written;
    if (xml_changes) {
        if (Status written = apply_planned_write(backup, {files.map_xml, bom_kept_bytes(files.map_xml, plan.xml_text)});
            !written)
            return written;
        report.done.push_back(fmt::format(fmt::runtime(set_soil_texts.named), rel_path(files.mod_dir, files.map_xml),
                                          rel_path(files.mod_dir, plan.soil_file)));
    }
    if (plan.i3d_text) {
        if (Status written =
                apply_planned_write(backup, {files.map_i3d, bom_kept_bytes(files.map_i3d, *plan.i3d_text)});
            !written)
            return written;
        report.done.push_back(
            fmt::format(fmt::runtime(set_soil_texts.linked), rel_path(files.mod_dir, files.map_i3d), plan.layer_name));
    }
    return {};
}

std::string current_soil_map(const XmlDocument& doc) {
    const PathMatch found = find_path(doc, {Step("precisionFarming"), Step("soilMap")});
    if (found.count != 2) return {};
    return std::string(trim_white_space(found.element.attribute("filename").value_or("")));
}

// Reads the source into the plan: the soil map's file and, but for "existing", its bytes.
Status plan_soil_source(const SoilContext& c, const SoilLayerInfo& layer, const std::string& current,
                        const SoilSource& source, SoilPlan& plan) {
    const auto scratch = ScratchFolder::at(c.scratch);
    if (!scratch) return fail(scratch.error());
    if (const auto* existing = std::get_if<SoilExisting>(&source)) {
        auto file = existing_soil_file(c.files, *existing);
        if (!file) return fail(std::move(file.error()));
        plan.soil_file = std::move(*file);
        return {};
    }
    auto grid = build_grid(c, source);
    if (!grid) return fail(std::move(grid.error()));
    if (c.converter.empty() || !path_is_file(c.converter)) return fail_msg(std::string(set_soil_texts.not_set_up));
    auto target = soil_target(c.files, layer, current);
    if (!target) return fail(std::move(target.error()));
    plan.soil_file = std::move(*target);
    return convert_grid(c, *grid, plan);
}

}  // namespace

Result<PfReport> set_soil_map(const MapFiles& files, Backup& backup, const fs::path& converter, const fs::path& scratch,
                              const std::vector<fs::path>& mods_folders, const SoilRequest& request) {
    auto xml = read_text(files.map_xml);
    if (!xml) return fail(std::move(xml.error()));
    auto i3d = read_text(files.map_i3d);
    if (!i3d) return fail(std::move(i3d.error()));
    auto layer = find_soil_layer(*i3d, files);
    if (!layer) return fail(std::move(layer.error()));
    auto doc = parse_xml(*xml, "map xml");
    if (!doc) return fail(std::move(doc.error()));
    SoilPlan plan;
    const SoilContext context{files, converter, scratch, mods_folders};
    if (Status read = plan_soil_source(context, *layer, current_soil_map(*doc), request.source, plan); !read)
        return fail(std::move(read.error()));
    auto named = set_map_xml_soil_map(*xml, rel_path(files.mod_dir, plan.soil_file));
    if (!named) return fail(std::move(named.error()));
    if (auto parsed = parse_xml(*named, "map xml"); !parsed) return fail(std::move(parsed.error()));
    plan.xml_text = std::move(*named);
    plan.layer_name = relative_path(map_i3d_folder(files), fs::path(plan.soil_file).replace_extension("png"));
    if (request.link_i3d) {
        auto linked = link_soil_layer(*i3d, plan.layer_name);
        if (!linked) return fail(std::move(linked.error()));
        plan.i3d_text = std::move(*linked);
    }
    PfReport report = plan.report;
    if (Status written = write_soil_plan(files, backup, *xml, plan, report); !written)
        return fail(std::move(written.error()));
    return report;
}

}  // namespace vrn
