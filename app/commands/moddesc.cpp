#include "app/commands/moddesc.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/unicode.hpp"
#include "core/store/archive.hpp"
#include "core/store/backup.hpp"
#include "core/store/change.hpp"
#include "core/store/library.hpp"
#include "core/store/mapcontext.hpp"
#include "core/store/worklock.hpp"

namespace vrn::commands {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

Result<std::string> string_field(const Json& object, std::string_view name) {
    const auto it = object.find(name);
    if (it == object.end()) return fail_msg(fmt::format("missing field `{}`", name));
    if (!it->is_string()) return fail_msg(fmt::format("invalid type for `{}`: expected a string", name));
    return it->get<std::string>();
}

Result<std::optional<std::string>> optional_string(const Json& object, std::string_view name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return fail_msg(fmt::format("invalid type for `{}`: expected a string or null", name));
    return std::optional<std::string>(it->get<std::string>());
}

std::optional<fs::path> game_dir_of(const MapContext& ctx) {
    const std::string_view dir = trim_white_space(ctx.settings.game_dir);
    if (dir.empty()) return std::nullopt;
    return library_path(dir);
}

}  // namespace

Result<TextChanges> text_changes_from_json(const Json& json) {
    if (!json.is_object()) return fail_msg("invalid type: expected a map");
    TextChanges out;
    auto author = optional_string(json, "author");
    if (!author) return fail(std::move(author.error()));
    out.author = std::move(*author);
    auto version = optional_string(json, "version");
    if (!version) return fail(std::move(version.error()));
    out.version = std::move(*version);
    if (const auto it = json.find("texts"); it != json.end() && !it->is_null()) {
        if (!it->is_array()) return fail_msg("invalid type for `texts`: expected a sequence");
        for (const Json& item : *it) {
            if (!item.is_object()) return fail_msg("invalid type in `texts`: expected a map");
            TextChange change;
            for (auto [name, slot] : {std::pair{"key", &change.key}, {"field", &change.field}, {"lang", &change.lang},
                                      {"value", &change.value}}) {
                auto v = string_field(item, name);
                if (!v) return fail(std::move(v.error()));
                *slot = std::move(*v);
            }
            out.texts.push_back(std::move(change));
        }
    }
    return out;
}

Result<std::vector<Setting>> settings_from_json(const Json& json) {
    if (!json.is_array()) return fail_msg("invalid type: expected a sequence");
    std::vector<Setting> out;
    for (const Json& item : json) {
        Setting s;
        if (item.is_array()) {
            if (item.size() != 3 || !item[0].is_string() || !item[1].is_string() || !item[2].is_string()) {
                return fail_msg("a setting as a sequence is three strings: key, field, value");
            }
            s = {item[0].get<std::string>(), item[1].get<std::string>(), item[2].get<std::string>()};
        } else if (item.is_object()) {
            for (auto [name, slot] : {std::pair{"key", &s.key}, {"field", &s.field}, {"value", &s.value}}) {
                auto v = string_field(item, name);
                if (!v) return fail(std::move(v.error()));
                *slot = std::move(*v);
            }
        } else {
            return fail_msg("invalid type in `changes`: expected a map");
        }
        out.push_back(std::move(s));
    }
    return out;
}

Result<ModTexts> moddesc_get(const std::string& id) {
    const auto lock = WorkLock::take();
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    return read_mod_texts(ctx->work_dir);
}

Result<bool> moddesc_save(const std::string& id, const TextChanges& changes) {
    const auto lock = WorkLock::take();
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto changed = run_change<bool>(lock, *ctx, "Edit titles and descriptions",
                                    [&](Backup& backup) { return save_mod_texts(ctx->work_dir, backup, changes); });
    if (!changed) return changed;
    if (*changed) {
        if (Status refreshed = refresh_library_entry(id, ctx->work_dir); !refreshed) return fail(std::move(refreshed.error()));
    }
    return changed;
}

Result<ModSettings> mod_settings_get(const std::string& id) {
    const auto lock = WorkLock::take();
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    return read_mod_settings(ctx->work_dir, game_dir_of(*ctx));
}

Result<std::vector<std::string>> mod_settings_save(const std::string& id, const std::vector<Setting>& changes) {
    const auto lock = WorkLock::take();
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto files = run_change<std::vector<std::string>>(
        lock, *ctx, "Edit mod settings", [&](Backup& backup) { return save_mod_settings(ctx->work_dir, backup, changes); });
    if (!files) return files;
    if (!files->empty()) {
        if (Status refreshed = refresh_library_entry(id, ctx->work_dir); !refreshed) return fail(std::move(refreshed.error()));
    }
    return files;
}

Result<PictureView> mod_picture(const std::string& id, ModPictureKind kind, const std::string& reference) {
    const auto lock = WorkLock::take();
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    return preview_mod_picture(ctx->work_dir, game_dir_of(*ctx), kind, reference);
}

Result<PictureImport> mod_picture_import(const std::string& id, ModPictureKind kind, const std::string& key,
                                         const std::string& source) {
    const auto lock = WorkLock::take();
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    const GameEnv env = map_game_env(*ctx);
    return run_change<PictureImport>(lock, *ctx, mod_picture_backup_title(kind), [&](Backup& backup) {
        return import_mod_picture(ctx->work_dir, backup, kind, key, library_path(source), env.mod_name);
    });
}

}  // namespace vrn::commands
