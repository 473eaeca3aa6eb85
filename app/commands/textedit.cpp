#include "app/commands/textedit.hpp"

#include <fmt/format.h>

#include "app/command.hpp"
#include "core/base/unicode.hpp"
#include "core/store/change.hpp"
#include "core/store/mapcontext.hpp"

namespace vrn {

void to_json(nlohmann::ordered_json& json, const MapTextFile& file) {
    json = nlohmann::ordered_json{{"path", file.path}, {"bytes", file.bytes}};
}

void to_json(nlohmann::ordered_json& json, const MapTextDoc& doc) {
    json = nlohmann::ordered_json{{"path", doc.path},
                                  {"text", doc.text},
                                  {"bom", doc.bom},
                                  {"encoding", doc.encoding == MapTextEncoding::Latin1 ? "ISO-8859-1" : "UTF-8"}};
}

namespace commands {

void to_json(nlohmann::ordered_json& json, const TextSaved& saved) {
    json = nlohmann::ordered_json{{"written", saved.written}, {"warning", nullptr}};
    if (saved.warning) json["warning"] = *saved.warning;
}

namespace {

constexpr std::string_view kTextSaveTitle = "Edit {}";

}  // namespace

Result<std::vector<MapTextFile>> map_text_files(const WorkLock& lock, const std::string& id) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    return list_text_files(ctx->work_dir);
}

Result<MapTextDoc> map_text_read(const WorkLock& lock, const std::string& id, const std::string& path) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    return read_map_text(ctx->work_dir, path);
}

Result<TextSaved> map_text_save(const WorkLock& lock, const std::string& id, const std::string& path,
                                const std::string& text, bool bom) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    const std::string title = fmt::format(fmt::runtime(kTextSaveTitle), path);
    auto made = run_change_keeping<bool>(lock, *ctx, title, [&](Backup& backup) {
        return save_map_text(ctx->work_dir, backup, path, text, bom);
    });
    if (!made) return fail(std::move(made.error()));
    return TextSaved{made->value, std::move(made->backup_warning)};
}

Result<std::vector<TextNote>> map_text_validate(const std::string& id, const std::string& path,
                                                const std::string& text) {
    auto ctx = find_map_unlocked(id);
    if (!ctx) return fail(std::move(ctx.error()));
    const std::string_view game_dir = trim_white_space(ctx->settings.game_dir);
    if (game_dir.empty()) return std::vector<TextNote>{};
    auto document = map_text_document_path(ctx->work_dir, path);
    if (!document) return fail(std::move(document.error()));
    return validate_xml_text(std::filesystem::path(std::string(game_dir)), *document, text);
}

namespace {

constexpr CommandRow text_edit_rows[] = {
    command<&map_text_files>("map_text_files", {"id"}, Lock::Work),
    command<&map_text_read>("map_text_read", {"id", "path"}, Lock::Work),
    command<&map_text_save>("map_text_save", {"id", "path", "text", "bom"}, Lock::Work),
    command<&map_text_validate>("map_text_validate", {"id", "path", "text"}, Lock::None),
};

}  // namespace

std::span<const CommandRow> text_edit_commands() { return text_edit_rows; }

}  // namespace commands
}  // namespace vrn
