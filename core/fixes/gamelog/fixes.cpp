/*
 * Turns a request that arrives as JSON into a plan of file writes, and holds the steps the
 * planners share. decode_json picks the variant by its "kind" and fills its fields; plan_log_fixes
 * then hands that variant to its own planner. A path from the log passes through locate_log_file,
 * which maps it to a file inside the mod folder or refuses it, and read_log_file adds the text. An
 * edited text goes back through write_back, which only queues the write in the plan. Failures
 * travel up as error values.
 */
#include "core/fixes/gamelog/fixes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/base/jsonread.hpp"
#include "core/base/unicode.hpp"
#include "core/map/refs.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// The position of a name here is the case number in decode_request_fields, so both must change
// together.
constexpr std::array<std::string_view, 6> kKinds = {"fill_sounds", "foliage_states",  "missing_xml",
                                                    "density_map", "unload_triggers", "heap_types"};

// Reads the fields of the variant at `index` of the request.
Status decode_request_fields(const nlohmann::ordered_json& json, std::size_t index, LogFixRequest& out) {
    JsonRecord record(json, "Request");
    switch (index) {
        case 0: {
            log_request::FillSounds r;
            record.required("file", r.file).required("names", r.names);
            out.kind = std::move(r);
            break;
        }
        case 1: {
            log_request::FoliageStates r;
            record.required("file", r.file).required("flags", r.flags);
            out.kind = std::move(r);
            break;
        }
        case 2: {
            log_request::MissingXml r;
            record.required("file", r.file);
            out.kind = std::move(r);
            break;
        }
        case 3: {
            log_request::DensityMap r;
            record.required("file", r.file);
            out.kind = std::move(r);
            break;
        }
        case 4: {
            log_request::UnloadTriggers r;
            record.required("file", r.file).required("names", r.names);
            out.kind = std::move(r);
            break;
        }
        // Reached with index 5, the last name in kKinds. A seventh name without its own case would
        // be read as HeapTypes.
        default: {
            log_request::HeapTypes r;
            record.required("names", r.names).required("registered", r.registered);
            out.kind = std::move(r);
        }
    }
    // The variant is already in out.kind by now, so out is to be used only when this status is a
    // success.
    return record.done();
}

// The position of the map's folder ("/name/") or zip ("/name.zip/") in a lower-cased path, and its
// length; the last occurrence of the folder form wins over any of the zip form.
std::optional<std::pair<std::size_t, std::size_t>> find_map_part(std::string_view lower, std::string_view name) {
    // The slashes on both sides make the name match a whole folder: "map" is not found in
    // "/mymap/". Both arguments must be lower-cased already.
    const std::string folder = "/" + std::string(name) + "/";
    if (const auto at = lower.rfind(folder); at != std::string_view::npos) return std::pair{at, folder.size()};
    const std::string zip = "/" + std::string(name) + ".zip/";
    if (const auto at = lower.rfind(zip); at != std::string_view::npos) return std::pair{at, zip.size()};
    return std::nullopt;
}

// The byte in `text` where the character at byte `lower_pos` of its lower-cased copy begins; the
// copy is made character by character, and a character may change its length.
std::size_t position_in_original(std::string_view text, std::size_t lower_pos) {
    std::size_t original = 0;
    std::size_t copied = 0;
    // Each character is lowered by itself and only the length of its copy is added up. If a
    // two-byte character grows to three bytes, byte 4 of the copy of that character plus "/" is
    // byte 3 of the original.
    while (copied < lower_pos && original < text.size()) {
        std::size_t len = 1;
        decode_utf8(text, original, len);
        copied += to_lower_unicode(text.substr(original, len)).size();
        original += len;
    }
    return original;
}

}  // namespace

Status decode_json(const nlohmann::ordered_json& json, LogFixRequest& out) {
    if (!json.is_object()) return fail(invalid_json_type(json, "struct Request"));
    const auto kind = json.find("kind");
    if (kind == json.end()) return fail_msg("missing field `kind`");
    std::size_t index = 0;
    // The name is settled before any field is read, as it decides which fields are required; an
    // error here leaves out untouched.
    if (Status named = decode_json_name(*kind, kKinds, index); !named) return named;
    return decode_request_fields(json, index, out);
}

void to_json(nlohmann::ordered_json& json, const LogFixResult& result) {
    json = nlohmann::ordered_json::object();
    // Set to an array before the loop, so a result without changes still gives [] and not null.
    json["changes"] = nlohmann::ordered_json::array();
    for (const LogFixChange& change : result.changes)
        json["changes"].push_back({{"file", change.file}, {"note", change.note}});
    json["notes"] = result.notes;
}

// With mod_name "FS_Map", the path "C:\mods\FS_Map\maps\a.xml" gets forward slashes and a
// lower-cased copy, where "/fs_map/" is found at 7 with length 8. The rest from byte 15,
// "maps/a.xml", is the relative path. It is cut from the original and not from the copy, so its
// case is kept.
Result<LogFile> locate_log_file(const LogFixContext& context, std::string_view log_path) {
    std::string path(trim_white_space(log_path));
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::string lower = to_lower_unicode(path);
    const auto refused = [&] {
        return fail_msg(
            fmt::format("{} is not a file of {}, the map open in the main window.", log_path, context.mod_name));
    };
    const auto part = find_map_part(lower, to_lower_unicode(context.mod_name));
    if (!part) return refused();
    const std::size_t start = position_in_original(path, part->first + part->second);
    const auto rel = collapse_dot_segments(std::string_view(path).substr(start));
    // Refuses a path whose dot segments cannot be collapsed and one that names the map's folder
    // itself.
    if (!rel || rel->empty()) return refused();
    LogFile file{context.files.mod_dir / utf8_path(*rel), *rel};
    // The log is outside input: a link in the map does not lead the fix to a file beyond it.
    if (!inside_mod_dir(context.files, file.path)) return refused();
    return file;
}

Result<LogFileText> read_log_file(const LogFixContext& context, std::string_view log_path) {
    auto file = locate_log_file(context, log_path);
    if (!file) return fail(std::move(file.error()));
    // Tested before reading, so a file that has gone since the log was written gets its own
    // message with the map-relative name.
    if (!path_is_file(file->path)) return fail_msg(fmt::format("{} is not in the map (any more).", file->rel));
    auto doc = read_text_doc(file->path);
    if (!doc) return fail(std::move(doc.error()));
    return LogFileText{std::move(*file), std::move(*doc)};
}

std::vector<std::string> normalise_fill_type_names(const std::vector<std::string>& names) {
    std::vector<std::string> normalised;
    for (const std::string& name : names) {
        std::string upper(trim_white_space(name));
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
        // Compared after trimming and upper-casing, so " wheat", "Wheat" and "BARLEY" give WHEAT,
        // BARLEY. Bytes outside a to z, such as those of accented letters, pass unchanged.
        if (!upper.empty() && std::find(normalised.begin(), normalised.end(), upper) == normalised.end())
            normalised.push_back(std::move(upper));
    }
    return normalised;
}

Status write_back(LogFixPlan& plan, const LogFileText& read, std::string_view text) {
    // An unchanged text is a success without a write, so the file keeps its bytes. A failed
    // encoding also adds nothing to the plan.
    if (text == read.doc.text) return {};
    auto bytes = encode_text_doc(read.doc, text, read.file.rel);
    if (!bytes) return fail(std::move(bytes.error()));
    plan.writes.push_back({read.file.path, std::move(*bytes)});
    return {};
}

Result<LogFixPlan> plan_log_fixes(const LogFixContext& context, const LogFixRequest& request) {
    return std::visit(
        [&](const auto& r) -> Result<LogFixPlan> {
            using R = std::decay_t<decltype(r)>;
            // The choice is made at compile time for each variant. The last branch takes
            // MissingXml; a new variant without its own branch would land there and fail to
            // compile, as plan_missing_xml accepts no other type.
            if constexpr (std::is_same_v<R, log_request::FillSounds>)
                return plan_fill_sounds(context, r);
            else if constexpr (std::is_same_v<R, log_request::FoliageStates>)
                return plan_foliage_states(context, r);
            else if constexpr (std::is_same_v<R, log_request::UnloadTriggers>)
                return plan_unload_triggers(context, r);
            else if constexpr (std::is_same_v<R, log_request::DensityMap>)
                return plan_empty_field_layer(context, r);
            else if constexpr (std::is_same_v<R, log_request::HeapTypes>)
                return plan_heap_layer(context, r);
            else
                return plan_missing_xml(context, r);
        },
        request.kind);
}

}  // namespace vrn
