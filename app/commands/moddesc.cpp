/*
 * Reads and changes a mod's descriptor texts, settings and pictures for one map. Each command
 * first looks the map up by id under the work lock, then passes its working folder to the
 * functions that know the formats. Edits run inside run_change, which hands them the backup to
 * use. The two save commands then refresh the library entry, but only if something was really
 * changed, and a problem at that point becomes a warning in a successful answer. The decoders and
 * writers at the top shape the arguments and answers as JSON.
 */
#include "app/commands/moddesc.hpp"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/shell/command.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/unicode.hpp"
#include "core/store/change.hpp"
#include "core/store/library.hpp"
#include "core/store/mapcontext.hpp"

namespace vrn {

using Json = nlohmann::ordered_json;

Status decode_json(const Json& json, TextChange& out) {
    JsonRecord record(json, "TextChange");
    record.required("key", out.key).required("field", out.field).required("lang", out.lang);
    record.required("value", out.value);
    return record.done();
}

Status decode_json(const Json& json, TextChanges& out) {
    JsonRecord record(json, "TextChanges");
    // Author, version and texts are each optional, so a caller can send just the part it changes;
    // inside a text entry, by contrast, all four keys are required.
    record.optional("author", out.author).optional("version", out.version).optional("texts", out.texts);
    return record.done();
}

Status decode_json(const Json& json, Setting& out) {
    JsonRecord record(json, "Setting");
    record.required("key", out.key).required("field", out.field).required("value", out.value);
    return record.done();
}

Status decode_json(const Json& json, ModPictureKind& out) {
    // In the order of the enum; the texts mod_picture_kind reads.
    static constexpr std::array<std::string_view, 3> names = {"icon", "preview", "overview"};
    std::size_t index = 0;
    if (Status read = decode_json_name(json, names, index); !read) return read;
    // The optional is dereferenced without a test, which holds only while mod_picture_kind knows
    // every text in `names`. A new name must be added in both places. `out` is left untouched when
    // the read fails.
    out = *mod_picture_kind(names[index]);
    return {};
}

void to_json(Json& json, const TextsSaved& saved) {
    // The `warning` key is always written, as null when there is none, so the front end can read
    // it without testing for the key.
    json = Json{{"changed", saved.changed}, {"warning", nullptr}};
    if (saved.warning) json["warning"] = *saved.warning;
}

void to_json(Json& json, const SettingsSaved& saved) {
    json = Json{{"files", saved.files}, {"warning", nullptr}};
    if (saved.warning) json["warning"] = *saved.warning;
}

}  // namespace vrn

namespace vrn::commands {

namespace fs = std::filesystem;

namespace {

// The change titles this file shows in the change history.
constexpr struct {
    std::string_view edit_texts = "Edit titles and descriptions";
    std::string_view edit_settings = "Edit mod settings";
} moddesc_texts;

// Uses the settings already loaded with the map's context and does not read them again. A folder
// of blanks counts as not set and gives none, not an empty path.
std::optional<fs::path> game_dir_of(const MapContext& ctx) {
    const std::string_view dir = trim_white_space(ctx.settings.game_dir);
    if (dir.empty()) return std::nullopt;
    return utf8_path(dir);
}

}  // namespace

Result<ModTexts> moddesc_get(const WorkLock& lock, const std::string& id) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    return read_mod_texts(ctx->work_dir);
}

Result<TextsSaved> moddesc_save(const WorkLock& lock, const std::string& id, const TextChanges& changes) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto changed = run_change<bool>(lock, *ctx, moddesc_texts.edit_texts,
                                    [&](Backup& backup) { return save_mod_texts(ctx->work_dir, backup, changes); });
    // This tests the Result, not the bool in it. A save that found nothing to change holds false
    // and is still a success; the bool itself is read by *changed below.
    if (!changed) return fail(std::move(changed.error()));
    TextsSaved saved{*changed, std::nullopt};
    // By now the change stands, so a failed refresh must not be answered as an error, which would
    // make the edit look undone. With nothing changed the refresh is skipped and the warning stays
    // empty.
    if (saved.changed) saved.warning = refresh_after_change(id, ctx->work_dir);
    return saved;
}

Result<ModSettings> mod_settings_get(const WorkLock& lock, const std::string& id) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    return read_mod_settings(ctx->work_dir, game_dir_of(*ctx), ctx->entry.active_map);
}

Result<SettingsSaved> mod_settings_save(const WorkLock& lock, const std::string& id,
                                        const std::vector<Setting>& changes) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    // The answer is the list of files written, and that list also decides on the refresh: an empty
    // one means no file was changed, so the library entry is left alone.
    auto files = run_change<std::vector<std::string>>(lock, *ctx, moddesc_texts.edit_settings, [&](Backup& backup) {
        return save_mod_settings(ctx->work_dir, backup, changes);
    });
    if (!files) return fail(std::move(files.error()));
    SettingsSaved saved{std::move(*files), std::nullopt};
    if (!saved.files.empty()) saved.warning = refresh_after_change(id, ctx->work_dir);
    return saved;
}

// `kind` selects which of the mod's pictures is meant and `reference` is passed on as received;
// the game folder goes along as none when the settings leave it blank.
Result<PictureView> mod_picture(const WorkLock& lock, const std::string& id, ModPictureKind kind,
                                const std::string& reference) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    return preview_mod_picture(ctx->work_dir, game_dir_of(*ctx), kind, reference);
}

Result<PictureImport> mod_picture_import(const WorkLock& lock, const std::string& id, ModPictureKind kind,
                                         const std::string& key, const std::string& source) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    const GameEnv env = map_game_env(*ctx);
    // The history title depends on the kind of picture, unlike the fixed titles of the two saves.
    // The source path arrives as UTF-8 text and is converted only here, inside the change, so a
    // failure of the import is one that run_change sees.
    return run_change<PictureImport>(lock, *ctx, mod_picture_backup_title(kind), [&](Backup& backup) {
        return import_mod_picture(ctx->work_dir, backup, kind, key, utf8_path(source), env.mod_name);
    });
}

namespace {

// Even the reading commands take Lock::Work, because find_map asks for the lock. The names match
// the parameters after it in order, and `kind` is read by the ModPictureKind decoder above, so an
// unknown kind is refused before the body runs.
constexpr CommandRow moddesc_rows[] = {
    command<&mod_picture>("mod_picture", {"id", "kind", "reference"}, Lock::Work),
    command<&mod_picture_import>("mod_picture_import", {"id", "kind", "key", "source"}, Lock::Work),
    command<&mod_settings_get>("mod_settings_get", {"id"}, Lock::Work),
    command<&mod_settings_save>("mod_settings_save", {"id", "changes"}, Lock::Work),
    command<&moddesc_get>("moddesc_get", {"id"}, Lock::Work),
    command<&moddesc_save>("moddesc_save", {"id", "changes"}, Lock::Work),
};

}  // namespace

// The span points at a table with static storage, so it stays valid after the call.
std::span<const CommandRow> moddesc_commands() { return moddesc_rows; }

}  // namespace vrn::commands
