/*
 * Each call is a table lookup, a parse of the JSON arguments and a jump through a function
 * pointer. dispatch_command finds the row, wraps the parsed object in an ArgReader and hands that
 * to the row's body, which pulls out typed values and passes the command's result to reply or
 * binary. Unreadable arguments leave a body as a thrown ArgFailure, while errors reported by a
 * command come back as ordinary results; both end as a Rejected answer. Other exceptions become
 * Failed, so what a body throws stops at the dispatcher. The tables are constant, and the only
 * state that changes between calls is the switch for the test commands.
 */
#include "app/bridge.hpp"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/backups.hpp"
#include "app/commands/datalayers.hpp"
#include "app/commands/jobs.hpp"
#include "app/commands/layers.hpp"
#include "app/commands/layerview.hpp"
#include "app/commands/library.hpp"
#include "app/commands/map.hpp"
#include "app/commands/moddesc.hpp"
#include "app/commands/mods.hpp"
#include "app/commands/settings.hpp"
#include "app/commands/shell.hpp"
#include "app/events.hpp"
#include "core/store/settings_json.hpp"
#include "core/store/worklock.hpp"

namespace vrn {

using Json = nlohmann::ordered_json;

namespace {

// An argument that cannot be read: the key and the reason.
struct ArgFailure {
    // dispatch_command places the key between backticks and the reason after the colon, as in
    // "invalid args `id` for command `open_map`: ...". The struct does not derive from
    // std::exception, so it needs its own catch clause there; without one it would fall to the
    // catch-all and be answered as Failed.
    std::string key;
    std::string reason;
};

// How a value the reader did not expect is named in a type error.
std::string describe(const Json& v) {
    // Signed and unsigned integers are separate cases so that a value above the int64 range prints
    // as it was sent, not as a negative number. Strings go through dump, which adds the quotes and
    // escapes; arrays and objects are named only by their shape, so a large argument does not
    // flood the message.
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
        case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case Json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
        case Json::value_t::string: return fmt::format("string {}", v.dump(-1, ' ', false, Json::error_handler_t::replace));
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

// The number 5 where a string is wanted gives "invalid type: integer `5`, expected a string".
std::string type_error(const Json& v, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}

// The compact form has no indentation. With the replace handler, bytes that are not valid UTF-8
// turn into the replacement character; the library's default handler would throw instead, and the
// finished command would then be answered as Failed.
std::string to_text(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

// Reads one command's arguments by key. Every failure names the key and stops the call.
class ArgReader {
public:
    // Only references are stored, so the row, the call and the parsed arguments must outlive the
    // reader and whatever need or maybe returns. The class stands outside the unnamed namespaces
    // because bridge.hpp declares it for the CommandBody signature.
    ArgReader(const CommandDef& def, const Call& call, const Json& args) : def_(def), call_(call), args_(args) {}

    const Call& call() const { return call_; }

    // The value of a required key; absent is the "missing required key" failure.
    const Json& need(std::string_view key) const {
        // A key that is present with the value null passes here. The typed readers then reject it
        // by its type, for example as "invalid type: null, expected a string".
        const auto it = args_.find(key);
        if (it == args_.end()) {
            throw ArgFailure{std::string(key), fmt::format("command {} missing required key {}", def_.name, key)};
        }
        return *it;
    }

    // The value of an optional key; none when absent or null.
    const Json* maybe(std::string_view key) const {
        const auto it = args_.find(key);
        // The pointer leads into the argument object and is not owned by the caller. A null value
        // is folded into "absent" here, so callers cannot tell the two apart.
        return it == args_.end() || it->is_null() ? nullptr : &*it;
    }

    std::string text(std::string_view key) const { return as_text(key, need(key)); }

    bool flag(std::string_view key) const { return as_flag(key, need(key)); }

    // Optional means that the key may be left out, not that its type is loose: "yes" for a boolean
    // still rejects the call.
    std::optional<bool> opt_flag(std::string_view key) const {
        const Json* v = maybe(key);
        return v ? std::optional<bool>(as_flag(key, *v)) : std::nullopt;
    }

    std::uint64_t count(std::string_view key) const {
        const Json& v = need(key);
        // The unsigned test comes first because a value above the int64 maximum would look
        // negative if it were read as int64. The second half lets in a non-negative number stored
        // as signed. So 3 passes, while -1 and 3.5 are both reported as an invalid type.
        if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
            fail(key, type_error(v, "u64"));
        }
        return v.get<std::uint64_t>();
    }

    // An empty array is accepted and gives an empty vector. One wrong element rejects the whole
    // list under the list's key, without its position: ["a", 5] fails with "invalid type: integer
    // `5`, expected a string".
    std::vector<std::string> texts(std::string_view key) const {
        const Json& v = need(key);
        if (!v.is_array()) fail(key, type_error(v, "a sequence"));
        std::vector<std::string> out;
        out.reserve(v.size());
        for (const Json& item : v) out.push_back(as_text(key, item));
        return out;
    }

    // Every key of the command's list that is not marked optional must be there; the values are
    // not looked at (for a command whose body is not built yet).
    void require_listed_keys() const {
        // Takes one key off the front per round. For "id,run?,clip?,lightClip?" only id is
        // demanded, since the other three end in "?". An empty list skips the loop, so a command
        // without keys passes with no arguments at all.
        std::string_view keys = def_.keys;
        while (!keys.empty()) {
            const auto comma = keys.find(',');
            const std::string_view key = keys.substr(0, comma);
            // When no comma is left, find gives npos: the substr above has then already taken the
            // whole rest, and the list must be emptied here by hand to end the loop.
            keys = comma == std::string_view::npos ? std::string_view{} : keys.substr(comma + 1);
            if (!key.ends_with('?')) need(key);
        }
    }

    // Static and public, so that bodies and helpers can reject a value whose type was right but
    // whose content was not. Because it never returns, the code after a failed check may rely on
    // the check having held.
    [[noreturn]] static void fail(std::string_view key, std::string reason) {
        throw ArgFailure{std::string(key), std::move(reason)};
    }

private:
    static std::string as_text(std::string_view key, const Json& v) {
        if (!v.is_string()) fail(key, type_error(v, "a string"));
        return v.get<std::string>();
    }
    static bool as_flag(std::string_view key, const Json& v) {
        if (!v.is_boolean()) fail(key, type_error(v, "a boolean"));
        return v.get<bool>();
    }

    const CommandDef& def_;
    const Call& call_;
    const Json& args_;
};

namespace {

// A std::string result comes out as a quoted JSON string, so the receiver can parse the text of an
// Ok answer in every case.
Answer ok_json(const Json& j) { return {Answer::Kind::Ok, to_text(j)}; }
Answer ok_null() { return {Answer::Kind::Ok, "null"}; }
Answer rejected(std::string text) { return {Answer::Kind::Rejected, std::move(text)}; }

// For commands that return a value; the value's type must be convertible to Json. An error keeps
// only its message and becomes Rejected, not Failed, because the command ended in an orderly way.
template <class T>
Answer reply(const Result<T>& r) {
    if (!r) return rejected(r.error().message());
    return ok_json(Json(*r));
}

// For commands that return only success or an error. Success is answered as the JSON text null,
// not as an empty string, which would not parse as JSON.
Answer reply(const Status& r) {
    if (!r) return rejected(r.error().message());
    return ok_null();
}

// ---- bodies: read the arguments in table order, then call the command ----

Answer body_settings_get(ArgReader&) { return reply(commands::settings_get()); }

Answer body_settings_save(ArgReader& a) {
    const Json& value = a.need("settings");
    auto settings = settings_from_json(value);
    // A conversion error is thrown as an argument failure, so the user sees "invalid args
    // `settings` for command `settings_save`: ..." and nothing has been saved. The move in the
    // next line is sound only because this check ends the call on failure.
    if (!settings) ArgReader::fail("settings", settings.error().message());
    return reply(commands::settings_save(std::move(*settings)));
}

Answer body_storage_info(ArgReader&) { return reply(commands::storage_info()); }
Answer body_storage_reset(ArgReader& a) { return reply(commands::storage_reset(a.texts("parts"))); }

Answer body_library_add(ArgReader& a) {
    // Bodies with several arguments read each into a local first. C++ does not fix the order in
    // which call arguments are evaluated, so nesting the reads in the call could change which bad
    // key is reported first.
    auto paths = a.texts("paths");
    // Stays an optional all the way into the command, so a missing flag is passed on as "not
    // given" instead of being turned into false here.
    const auto reference = a.opt_flag("reference");
    return reply(commands::library_add(paths, reference));
}
Answer body_library_get(ArgReader& a) { return reply(commands::library_get(a.flag("refresh"))); }
Answer body_library_refresh_folder(ArgReader& a) { return reply(commands::library_refresh_folder(a.text("folder"))); }
Answer body_library_refresh_map(ArgReader& a) { return reply(commands::library_refresh_map(a.text("id"))); }
Answer body_library_relocate_folder(ArgReader& a) {
    auto folder = a.text("folder");
    auto path = a.text("path");
    return reply(commands::library_relocate_folder(folder, path));
}
Answer body_library_relocate_map(ArgReader& a) {
    auto id = a.text("id");
    auto path = a.text("path");
    return reply(commands::library_relocate_map(id, path));
}
Answer body_library_remove_folder(ArgReader& a) { return reply(commands::library_remove_folder(a.text("folder"))); }
Answer body_library_remove_map(ArgReader& a) { return reply(commands::library_remove_map(a.text("id"))); }
Answer body_library_set_reference(ArgReader& a) {
    auto id = a.text("id");
    const bool reference = a.flag("reference");
    return reply(commands::library_set_reference(id, reference));
}

Answer body_backups_list(ArgReader& a) { return reply(commands::backups_list(a.text("id"))); }
Answer body_backup_revert(ArgReader& a) {
    auto id = a.text("id");
    auto backup_id = a.text("backupId");
    return reply(commands::backup_revert(id, backup_id));
}
Answer body_backup_delete(ArgReader& a) {
    auto id = a.text("id");
    auto backup_id = a.text("backupId");
    return reply(commands::backup_delete(id, backup_id));
}

// An empty result is a normal answer and is sent as null, not as an error.
Answer body_job_live(ArgReader&) {
    const auto text = commands::job_live();
    return text ? ok_json(Json(*text)) : ok_null();
}
// Answers null whatever the call did, so the receiver learns only that the request was passed on,
// not whether there was a job to cancel.
Answer body_job_cancel(ArgReader&) {
    commands::job_cancel();
    return ok_null();
}
Answer body_job_reveal(ArgReader&) {
    commands::job_reveal();
    return ok_null();
}
Answer body_job_logs(ArgReader& a) { return reply(commands::job_logs(a.text("id"))); }
Answer body_job_log_read(ArgReader& a) {
    auto id = a.text("id");
    auto name = a.text("name");
    return reply(commands::job_log_read(id, name));
}

Answer body_open_path(ArgReader& a) {
    auto path = a.text("path");
    const bool reveal = a.flag("reveal");
    return reply(commands::open_path(path, reveal));
}
Answer body_map_open_in(ArgReader& a) {
    auto id = a.text("id");
    auto with = a.text("with");
    return reply(commands::map_open_in(id, with));
}
Answer body_folder_open_in(ArgReader& a) {
    auto folder = a.text("folder");
    auto with = a.text("with");
    return reply(commands::folder_open_in(folder, with));
}

Answer body_open_map(ArgReader& a) { return reply(commands::open_map(a.text("id"))); }
// All five values are read and checked for their type before the command starts. A missing
// registerFruit therefore stops the call even when the four texts are fine.
Answer body_add_foliage_type(ArgReader& a) {
    auto id = a.text("id");
    auto density_map_id = a.text("densityMapId");
    auto name = a.text("name");
    auto xml = a.text("xml");
    const bool register_fruit = a.flag("registerFruit");
    return reply(commands::add_foliage_type(id, density_map_id, name, xml, register_fruit));
}

// ---- required mods and map options ----
Answer body_mods_list(ArgReader& a) { return reply(commands::mods_list(a.text("id"))); }
Answer body_mods_remove(ArgReader& a) {
    auto id = a.text("id");
    auto names = a.texts("names");
    return reply(commands::mods_remove(id, names));
}
Answer body_mods_declare(ArgReader& a) {
    auto id = a.text("id");
    auto names = a.texts("names");
    return reply(commands::mods_declare(id, names));
}
Answer body_map_options_get(ArgReader& a) { return reply(commands::map_options_get(a.text("id"))); }
Answer body_map_option_select(ArgReader& a) {
    auto id = a.text("id");
    auto map_id = a.text("mapId");
    return reply(commands::map_option_select(id, map_id));
}
Answer body_map_option_add(ArgReader& a) {
    auto id = a.text("id");
    // Two stages guard this argument: need reports a missing key, and the converter reports wrong
    // content. Both failures name "request". The id is read before it, so with both wrong the id
    // is the one reported.
    auto request = commands::add_request_from_json(a.need("request"));
    if (!request) ArgReader::fail("request", request.error().message());
    return reply(commands::map_option_add(id, *request));
}
Answer body_map_option_removal(ArgReader& a) {
    auto id = a.text("id");
    // count rules out negative and fractional numbers but sets no upper limit, so the index
    // reaches the command without having been compared with the number of map options.
    const auto index = a.count("index");
    return reply(commands::map_option_removal(id, index));
}
Answer body_map_option_remove(ArgReader& a) {
    auto id = a.text("id");
    const auto index = a.count("index");
    auto map_id = a.text("mapId");
    return reply(commands::map_option_remove(id, index, map_id));
}

// ---- mod descriptor: texts, settings, pictures ----
ModPictureKind picture_kind_arg(ArgReader& a) {
    // The text is kept in a local because the error quotes it: "logo" gives "unknown variant
    // `logo`, expected one of `icon`, `preview`, `overview`". A new picture kind needs its name
    // added to that message too, as the list is written out by hand.
    const std::string text = a.text("kind");
    const auto kind = mod_picture_kind(text);
    if (!kind) ArgReader::fail("kind", fmt::format("unknown variant `{}`, expected one of `icon`, `preview`, `overview`", text));
    return *kind;
}
Answer body_moddesc_get(ArgReader& a) { return reply(commands::moddesc_get(a.text("id"))); }
Answer body_moddesc_save(ArgReader& a) {
    auto id = a.text("id");
    // Works like the request of map_option_add: the converter's error is reported under the key
    // "changes", and the dereference below is reached only with a converted value.
    auto changes = commands::text_changes_from_json(a.need("changes"));
    if (!changes) ArgReader::fail("changes", changes.error().message());
    return reply(commands::moddesc_save(id, *changes));
}
Answer body_mod_settings_get(ArgReader& a) { return reply(commands::mod_settings_get(a.text("id"))); }
Answer body_mod_settings_save(ArgReader& a) {
    auto id = a.text("id");
    auto changes = commands::settings_from_json(a.need("changes"));
    if (!changes) ArgReader::fail("changes", changes.error().message());
    return reply(commands::mod_settings_save(id, *changes));
}
Answer body_mod_picture(ArgReader& a) {
    auto id = a.text("id");
    // The kind is read between id and reference to match the row's key list "id,kind,reference".
    // Moving it would change which error a call with several bad arguments gets.
    const auto kind = picture_kind_arg(a);
    auto reference = a.text("reference");
    return reply(commands::mod_picture(id, kind, reference));
}
Answer body_mod_picture_import(ArgReader& a) {
    auto id = a.text("id");
    const auto kind = picture_kind_arg(a);
    auto key = a.text("key");
    auto source = a.text("source");
    return reply(commands::mod_picture_import(id, kind, key, source));
}

// ---- foliage and heap layers ----

std::uint8_t u8_arg(ArgReader& a, std::string_view key) {
    const Json& v = a.need(key);
    // Wrong type and wrong range get different texts: 2.5 is an "invalid type", while 256 is
    // "invalid value: integer `256`, expected u8".
    if (!v.is_number_integer() && !v.is_number_unsigned()) ArgReader::fail(key, type_error(v, "u8"));
    // The range is tested in the number's own signedness. Only after that is the narrowing cast
    // below lossless, since the value lies in 0 to 255.
    if (v.is_number_unsigned() ? v.get<std::uint64_t>() > 255 : (v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 255))
        ArgReader::fail(key, fmt::format("invalid value: {}, expected u8", describe(v)));
    return static_cast<std::uint8_t>(v.get<std::int64_t>());
}

// A channel split: {"type_bits", "state_bits"} or an array of exactly those two numbers.
Layout layout_arg(ArgReader& a, std::string_view key) {
    const Json& v = a.need(key);
    auto number = [&](const Json& n) -> std::uint8_t {
        if (!n.is_number_integer() && !n.is_number_unsigned()) ArgReader::fail(key, type_error(n, "u8"));
        // One signed read covers both integer kinds. An unsigned value too large for int64 wraps
        // to a negative number, so 18446744073709551615 becomes -1 and fails the range test, while
        // the message still prints the number as sent.
        const std::int64_t x = n.get<std::int64_t>();
        if (x < 0 || x > 255) ArgReader::fail(key, fmt::format("invalid value: {}, expected u8", describe(n)));
        return static_cast<std::uint8_t>(x);
    };
    if (v.is_array()) {
        if (v.size() != 2) ArgReader::fail(key, fmt::format("invalid length {}, expected struct Layout with 2 elements", v.size()));
        // A braced list is evaluated from left to right, so the first number is checked and
        // reported before the second. [4, 6] gives the type bits 4 and the state bits 6; [4] has
        // already been turned away with "invalid length 1".
        return {number(v[0]), number(v[1])};
    }
    // Fields other than the two named ones are ignored. Both must be known to exist before they
    // are read, because operator[] on a const object has undefined behaviour for a missing key.
    if (!v.is_object()) ArgReader::fail(key, type_error(v, "struct Layout"));
    for (const char* field : {"type_bits", "state_bits"})
        if (!v.contains(field)) ArgReader::fail(key, fmt::format("missing field `{}`", field));
    return {number(v["type_bits"]), number(v["state_bits"])};
}

Answer body_layer_stats(ArgReader& a) {
    auto id = a.text("id");
    auto layer = a.text("densityMapId");
    return reply(commands::layer_stats(id, layer));
}
Answer body_expand_layer(ArgReader& a) {
    auto id = a.text("id");
    auto layer = a.text("densityMapId");
    const auto bits = u8_arg(a, "typeBits");
    return reply(commands::expand_layer(id, layer, bits));
}
Answer body_reduce_layer(ArgReader& a) {
    auto id = a.text("id");
    auto layer = a.text("densityMapId");
    const auto bits = u8_arg(a, "typeBits");
    return reply(commands::reduce_layer(id, layer, bits));
}
Answer body_repair_layer(ArgReader& a) {
    auto id = a.text("id");
    auto layer = a.text("densityMapId");
    return reply(commands::repair_layer(id, layer));
}
Answer body_expand_heaps(ArgReader& a) {
    auto id = a.text("id");
    const auto bits = u8_arg(a, "typeBits");
    return reply(commands::expand_heaps(id, bits));
}
Answer body_convert_savegame_gdms(ArgReader& a) {
    auto id = a.text("id");
    auto paths = a.texts("paths");
    // Both splits are read by the same helper, so each may be sent in either form, independent of
    // the other. An error names "from" or "to", and "from" is checked first.
    const Layout from = layout_arg(a, "from");
    const Layout to = layout_arg(a, "to");
    return reply(commands::convert_savegame_gdms(id, paths, from, to));
}

// ---- data layers ----

Answer body_data_layers(ArgReader& a) { return reply(commands::data_layers(a.text("id"))); }
Answer body_layer_export(ArgReader& a) {
    auto id = a.text("id");
    auto path = a.text("path");
    return reply(commands::layer_export(id, path));
}
Answer body_layer_import(ArgReader& a) {
    auto id = a.text("id");
    auto path = a.text("path");
    auto png = a.text("png");
    // Required, with no default: a caller has to send apply as true or false explicitly, and
    // leaving it out rejects the call.
    const bool apply = a.flag("apply");
    return reply(commands::layer_import(id, path, png, apply));
}
Answer body_layer_localize(ArgReader& a) {
    auto id = a.text("id");
    auto path = a.text("path");
    return reply(commands::layer_localize(id, path));
}

// ---- layer values, painting, pictures and ground directions ----
Answer binary(const Result<std::string>& r) {
    if (!r) return rejected(r.error().message());
    return {Answer::Kind::Binary, *r};
}
Answer body_layer_values(ArgReader& a) {
    auto id = a.text("id");
    auto path = a.text("path");
    return binary(commands::layer_values(id, path));
}
Answer body_layer_paint_save(ArgReader& a) {
    // Reads no keys: the row is marked raw_body, so the dispatcher leaves the argument object
    // empty, and the data comes from the call itself.
    const Call& call = a.call();
    // Hands over a view into the call's own string, which lives until the dispatch ends. The
    // lambda must take its parameter by reference, since a view into a copied optional would
    // dangle. A missing header stays none and so differs from one that arrived empty.
    auto header = [](const std::optional<std::string>& h) {
        return h ? std::optional<std::string_view>(*h) : std::nullopt;
    };
    // Passes the headers as they arrived, not the decoded map_header and layer_header, so any
    // decoding is up to the command.
    return reply(commands::layer_paint_save(header(call.raw_map_header), header(call.raw_layer_header), call.body));
}
Answer body_layer_picture(ArgReader& a) {
    auto id = a.text("id");
    auto path = a.text("path");
    std::optional<std::size_t> field;
    // A missing or null field leaves the optional empty, which differs from sending 0. The number
    // test is the one used by ArgReader::count, repeated here because count insists on the key
    // being present.
    if (const Json* v = a.maybe("field")) {
        if (!v->is_number_unsigned() && !(v->is_number_integer() && v->get<std::int64_t>() >= 0)) {
            ArgReader::fail("field", type_error(*v, "usize"));
        }
        field = static_cast<std::size_t>(v->get<std::uint64_t>());
    }
    return reply(commands::layer_picture(id, path, field));
}
Answer body_ground_angles(ArgReader& a) {
    auto id = a.text("id");
    const auto bits = u8_arg(a, "bits");
    const bool apply = a.flag("apply");
    return reply(commands::ground_angles(id, bits, apply));
}

// The command vocabulary. A row without a body answers `not_available_text` after its required
// keys are checked, until its subsystem is built.
constexpr CommandDef commands_table[] = {
    {"settings_get", "", false, false, body_settings_get},
    {"settings_save", "settings", true, false, body_settings_save},
    {"storage_info", "", false, false, body_storage_info},
    {"storage_reset", "parts", true, false, body_storage_reset},
    {"library_add", "paths,reference?", true, false, body_library_add},
    {"library_get", "refresh", true, false, body_library_get},
    {"library_refresh_folder", "folder", true, false, body_library_refresh_folder},
    {"library_refresh_map", "id", true, false, body_library_refresh_map},
    {"library_relocate_folder", "folder,path", true, false, body_library_relocate_folder},
    {"library_relocate_map", "id,path", true, false, body_library_relocate_map},
    {"library_remove_folder", "folder", true, false, body_library_remove_folder},
    {"library_remove_map", "id", true, false, body_library_remove_map},
    {"library_set_reference", "id,reference", true, false, body_library_set_reference},
    {"backup_delete", "id,backupId", true, false, body_backup_delete},
    {"backup_revert", "id,backupId", true, false, body_backup_revert},
    {"backups_list", "id", true, false, body_backups_list},
    {"job_cancel", "", false, false, body_job_cancel},
    {"job_live", "", false, false, body_job_live},
    {"job_log_read", "id,name", false, false, body_job_log_read},
    {"job_logs", "id", false, false, body_job_logs},
    {"job_reveal", "", false, false, body_job_reveal},
    {"folder_open_in", "folder,with", false, false, body_folder_open_in},
    {"map_open_in", "id,with", false, false, body_map_open_in},
    {"open_path", "path,reveal", false, false, body_open_path},
    {"map_option_add", "id,request", true, false, body_map_option_add},
    {"map_option_removal", "id,index", true, false, body_map_option_removal},
    {"map_option_remove", "id,index,mapId", true, false, body_map_option_remove},
    {"map_option_select", "id,mapId", true, false, body_map_option_select},
    {"map_options_get", "id", true, false, body_map_options_get},
    {"mod_picture", "id,kind,reference", true, false, body_mod_picture},
    {"mod_picture_import", "id,kind,key,source", true, false, body_mod_picture_import},
    {"mod_settings_get", "id", true, false, body_mod_settings_get},
    {"mod_settings_save", "id,changes", true, false, body_mod_settings_save},
    {"moddesc_get", "id", true, false, body_moddesc_get},
    {"moddesc_save", "id,changes", true, false, body_moddesc_save},
    {"mods_declare", "id,names", true, false, body_mods_declare},
    {"mods_list", "id", true, false, body_mods_list},
    {"mods_remove", "id,names", true, false, body_mods_remove},
    {"add_foliage_type", "id,densityMapId,name,xml,registerFruit", true, false, body_add_foliage_type},
    {"convert_savegame_gdms", "id,paths,from,to", true, false, body_convert_savegame_gdms},
    {"expand_heaps", "id,typeBits", true, false, body_expand_heaps},
    {"expand_layer", "id,densityMapId,typeBits", true, false, body_expand_layer},
    {"layer_stats", "id,densityMapId", true, false, body_layer_stats},
    {"open_map", "id", true, false, body_open_map},
    {"reduce_layer", "id,densityMapId,typeBits", true, false, body_reduce_layer},
    {"repair_layer", "id,densityMapId", true, false, body_repair_layer},
    {"data_layers", "id", true, false, body_data_layers},
    {"ground_angles", "id,bits,apply", true, false, body_ground_angles},
    {"layer_export", "id,path", true, false, body_layer_export},
    {"layer_import", "id,path,png,apply", true, false, body_layer_import},
    {"layer_localize", "id,path", true, false, body_layer_localize},
    {"layer_paint_save", "", true, true, body_layer_paint_save},
    {"layer_picture", "id,path,field?", true, false, body_layer_picture},
    {"layer_values", "id,path", true, false, body_layer_values},
    {"content_scan", "id", true, false, nullptr},
    {"content_save", "id,keys", true, false, nullptr},
    {"content_sync", "id,packId,keys,apply", true, false, nullptr},
    {"pack_delete", "packId", true, false, nullptr},
    {"packs_list", "", true, false, nullptr},
    {"basegame_apply", "id,baseMap,keys", true, false, nullptr},
    {"basegame_scan", "id,baseMap", true, false, nullptr},
    {"library_image", "packId,path,size", false, false, nullptr},
    {"library_item", "packId,key", true, false, nullptr},
    {"library_item_delete", "packId,key", true, false, nullptr},
    {"library_item_save", "packId,key,changes", true, false, nullptr},
    {"library_items_delete", "items", true, false, nullptr},
    {"content_remove", "id,keys,along,apply", true, false, nullptr},
    {"refresh_caches", "id", true, false, nullptr},
    {"audit_map", "id", true, false, nullptr},
    {"delete_files", "id,paths", true, false, nullptr},
    {"map_file_reveal", "id,path", false, false, nullptr},
    {"map_file_view", "id,path", false, false, nullptr},
    {"map_files_gone", "id,paths", false, false, nullptr},
    {"map_files_remove", "id,paths", true, false, nullptr},
    {"map_layers", "id", true, false, nullptr},
    {"map_check", "id", true, false, nullptr},
    {"run_tests", "id", true, false, nullptr},
    {"test_cancel", "", false, false, nullptr},
    {"test_clear", "id", true, false, nullptr},
    {"test_detail", "id,run", false, false, nullptr},
    {"test_live", "", false, false, nullptr},
    {"test_runs", "id", true, false, nullptr},
    {"collision_apply", "id,file,text,method,triangles,pieces", true, false, nullptr},
    {"collision_bake", "id,file,text", true, false, nullptr},
    {"collision_model", "id,file,text,up", false, false, nullptr},
    {"collision_preview", "id,file,text,method,triangles,pieces", false, false, nullptr},
    {"collision_states", "id,items", false, false, nullptr},
    {"collision_view", "id,file,text", false, false, nullptr},
    {"test_fix_apply", "id,run?,fixes,dailyUpkeep?,clip?,lightClip?", true, false, nullptr},
    {"test_fix_plan", "id,run?,clip?,lightClip?", true, false, nullptr},
    {"object_clip_apply", "id,changes", true, false, nullptr},
    {"object_clip_scan", "id", true, false, nullptr},
    {"tree_clip_apply", "id,changes,groups", true, false, nullptr},
    {"tree_clip_scan", "id", true, false, nullptr},
    {"collectibles_list", "id", true, false, nullptr},
    {"collectibles_place", "id,req", true, false, nullptr},
    {"collectibles_remove_all", "id,apply", true, false, nullptr},
    {"collectibles_save", "id,list,dropNodes", true, false, nullptr},
    {"pf_remove", "id,request", true, false, nullptr},
    {"pf_save", "id,config", true, false, nullptr},
    {"pf_set_soil", "id,request", true, false, nullptr},
    {"pf_status", "id", true, false, nullptr},
    {"rowcrop_apply", "id,request", true, false, nullptr},
    {"rowcrop_status", "id", true, false, nullptr},
    {"map_setup", "id", true, false, nullptr},
    {"map_setup_copy", "id,key", true, false, nullptr},
    {"map_text_files", "id", true, false, nullptr},
    {"map_text_read", "id,path", true, false, nullptr},
    {"map_text_save", "id,path,text,bom", true, false, nullptr},
    {"map_text_validate", "id,path,text", false, false, nullptr},
    {"farm_add", "id,entry,label", true, false, nullptr},
    {"farm_edit", "id,kind,edits,label", true, false, nullptr},
    {"farm_entry", "id,kind,index", true, false, nullptr},
    {"farm_list", "id", true, false, nullptr},
    {"farm_map", "id,pictures", true, false, nullptr},
    {"farm_remove", "id,kind,indices,label", true, false, nullptr},
    {"farm_set", "id,kind,indices,farmId", true, false, nullptr},
    {"farm_store", "id", true, false, nullptr},
    {"map_overview", "id", true, false, nullptr},
    {"object_icon", "id,filename", false, false, nullptr},
    {"game_log_clear", "", false, false, nullptr},
    {"game_log_fix_apply", "request", true, false, nullptr},
    {"game_log_fix_plan", "request", true, false, nullptr},
    {"game_log_fix_trees", "value", true, false, nullptr},
    {"game_log_info", "", false, false, nullptr},
    {"game_log_link", "map?", false, false, nullptr},
    {"game_log_open", "map?", false, false, nullptr},
    {"game_log_read", "", false, false, nullptr},
    {"game_log_reveal", "", false, false, nullptr},
    {"game_log_set_file", "path", false, false, nullptr},
    {"game_log_tree_limit", "", false, false, nullptr},
    {"open_site", "page", false, false, nullptr},
    {"update_check", "", false, false, nullptr},
    {"update_install", "", false, false, nullptr},
    {"update_state", "", false, false, nullptr},
};

// Ties the build to the number of rows. Whoever adds or removes a command must change this figure
// too, so a row lost by accident does not go unnoticed.
static_assert(std::size(commands_table) == 135);

// ---- test-only commands ----

Answer body_debug_hold_lock(ArgReader& a) {
    // The argument is read before the lock is taken, so a bad "ms" is rejected at once without
    // waiting for the lock.
    const std::uint64_t ms = a.count("ms");
    // The lock object needs a name: an unnamed temporary would be destroyed at the end of this
    // statement, before the sleep starts.
    const auto lock = WorkLock::take();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return ok_null();
}

// Drives the path from an exception to a Failed answer. Unwinding destroys the lock object before
// dispatch_command builds the text "Command debug_fail failed unexpectedly: failed on purpose".
Answer body_debug_fail(ArgReader&) {
    const auto lock = WorkLock::take();
    throw std::runtime_error("failed on purpose");
}

Answer body_debug_emit(ArgReader& a) {
    auto window = a.text("window");
    auto event = a.text("event");
    // The payload may be any JSON value, null included, because need checks only that the key
    // exists. It is turned back into text for the event.
    const Json& payload = a.need("payload");
    emit_event(window, event, to_text(payload));
    return ok_null();
}

constexpr CommandDef test_commands_table[] = {
    {"debug_hold_lock", "ms", true, false, body_debug_hold_lock},
    {"debug_fail", "", true, false, body_debug_fail},
    {"debug_emit", "window,event,payload", false, false, body_debug_emit},
};

// Atomic because the switch can be set on one thread while calls are being dispatched on others.
// It starts off, and nothing in these files turns it off again.
std::atomic<bool> test_commands_on{false};

// These bounds come from the names themselves: "pf_save" has 7 characters and
// "library_relocate_folder" has 23. A command with a shorter or longer name needs them changed, or
// the check below stops the build.
constexpr std::size_t shortest_name = 7;
constexpr std::size_t longest_name = 23;

// The rows of each name length, built once, so a match is a length test and a few compares.
struct ByLength {
    // Indexed directly by name length, hence the one extra slot: 24 entries make index 23 valid.
    // Entries 0 to 6 stay empty.
    std::array<std::vector<const CommandDef*>, longest_name + 1> rows;
    ByLength() {
        // The stored pointers remain valid for the whole run because the table is a constant with
        // static storage. Rows of the same length keep their table order.
        for (const CommandDef& def : commands_table) rows.at(def.name.size()).push_back(&def);
    }
};

// Runs at compile time through the assertion below, so a name outside the bounds can neither make
// the index constructor throw nor be left out by find_command. The test table is not covered, as
// it is searched row by row.
constexpr bool valid_lengths() {
    for (const CommandDef& def : commands_table) {
        if (def.name.size() < shortest_name || def.name.size() > longest_name) return false;
    }
    return true;
}
static_assert(valid_lengths());

}  // namespace

std::span<const CommandDef> command_table() { return commands_table; }

const CommandDef* find_command(std::string_view name) {
    // Must come before the index access below, which does no bounds check of its own. It also
    // turns away the empty name.
    if (name.size() < shortest_name || name.size() > longest_name) return nullptr;
    // Built by the first lookup that gets past the length test. The language guarantees that a
    // local static is initialised once even when several threads arrive together, and it is only
    // read afterwards.
    static const ByLength by_length;
    for (const CommandDef* def : by_length.rows[name.size()]) {
        if (def->name == name) return def;
    }
    return nullptr;
}

void enable_test_commands() { test_commands_on = true; }

Answer dispatch_command(const Call& call) {
    const CommandDef* def = find_command(call.name);
    // The test rows are searched only when the real table has no match, so a test command can
    // never take the place of a real one. While the switch is off, their names are answered as not
    // found, like any unknown name.
    if (!def && test_commands_on) {
        for (const CommandDef& t : test_commands_table) {
            if (t.name == call.name) def = &t;
        }
    }
    if (!def) return {Answer::Kind::NotFound, fmt::format("Command {} not found", call.name)};

    // Declared outside the try block because the reader and the bodies hold references into it.
    // For a body that is empty or only whitespace it stays an empty object, so required keys are
    // then reported one at a time as missing.
    Json args = Json::object();
    if (!def->raw_body && call.body.find_first_not_of(" \t\r\n") != std::string_view::npos) {
        // The last argument turns exceptions off: broken JSON yields a discarded value, which is
        // tested in the next line. Valid JSON of another shape, such as [1] or null, is rejected
        // with the same text.
        args = Json::parse(call.body, nullptr, false);
        if (args.is_discarded() || !args.is_object()) {
            return rejected(fmt::format("invalid args for command `{}`: the request body is not a JSON object", def->name));
        }
    }

    try {
        ArgReader reader(*def, call, args);
        // The keys are checked before the "not available" answer, so a call that lacks a required
        // key hears about that key first. Without this branch the call below would go through a
        // null function pointer.
        if (def->body == nullptr) {
            reader.require_listed_keys();
            return rejected(std::string(not_available_text));
        }
        return def->body(reader);
    } catch (const ArgFailure& f) {
        // Reached from need, from the typed readers and from bodies that call ArgReader::fail. A
        // missing id for open_map reads "invalid args `id` for command `open_map`: command
        // open_map missing required key id".
        return rejected(fmt::format("invalid args `{}` for command `{}`: {}", f.key, def->name, f.reason));
    } catch (const std::exception& e) {
        return {Answer::Kind::Failed, fmt::format("Command {} failed unexpectedly: {}", def->name, e.what())};
    } catch (...) {
        // Catches thrown objects that do not derive from std::exception and so carry no message to
        // quote. It has to be the last handler, as the language allows none after it.
        return {Answer::Kind::Failed, fmt::format("Command {} failed unexpectedly.", def->name)};
    }
}

}  // namespace vrn
