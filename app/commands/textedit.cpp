/*
 * Serves the text page from the map's working folder: the list, read and save commands look the
 * map up under the work lock, then hand ctx->work_dir to the text functions of the core. A save
 * goes through run_change_keeping, which supplies the Backup that save_map_text writes with.
 * Validation looks the map up without the lock and answers its findings as notes, so bad XML is a
 * result there and not an error.
 */
#include "app/commands/textedit.hpp"

#include <fmt/format.h>

#include "app/shell/command.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/mods/moddesc.hpp"
#include "core/store/change.hpp"
#include "core/store/mapcontext.hpp"

namespace vrn {

void to_json(nlohmann::ordered_json& json, const MapTextFile& file) {
    json = nlohmann::ordered_json{{"path", file.path}, {"bytes", file.bytes}};
}

// Any encoding other than Latin1 is shown as "UTF-8", so a further MapTextEncoding value would
// need its own name here.
void to_json(nlohmann::ordered_json& json, const MapTextDoc& doc) {
    json = nlohmann::ordered_json{{"path", doc.path},
                                  {"text", doc.text},
                                  {"bom", doc.bom},
                                  {"encoding", doc.encoding == MapTextEncoding::Latin1 ? "ISO-8859-1" : "UTF-8"},
                                  {"version", doc.version}};
}

namespace commands {

void to_json(nlohmann::ordered_json& json, const TextSaved& saved) {
    // The null holds the place of "warning" between the two other keys; the assignment below
    // replaces the value and leaves the key order alone.
    json = nlohmann::ordered_json{{"written", saved.written}, {"warning", nullptr}, {"version", saved.version}};
    if (saved.warning) json["warning"] = *saved.warning;
}

namespace {

constexpr std::string_view kTextSaveTitle = "Edit {}";

// The text travels JSON-escaped: a control character becomes six bytes ("\u001f"), so the largest
// file read opens fits in six times its size, with room beside it for the other arguments.
constexpr std::size_t kJsonEscapedByteMost = 6;
constexpr std::size_t kTextArgumentsRoom = 64 * 1024;
// With a read limit of 1 MiB this would be 6 * 1048576 + 65536 = 6356992 bytes.
constexpr std::size_t kTextBodyLimit = map_text_read_limit * kJsonEscapedByteMost + kTextArgumentsRoom;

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

// The whole path is compared without regard to case, so saving "modDesc.xml" refreshes the library
// entry while "sub/modDesc.xml" does not. A missing confirm_malformed counts as false.
Result<TextSaved> map_text_save(const WorkLock& lock, const std::string& id, const std::string& path,
                                const std::string& text, bool bom, const std::string& version,
                                std::optional<bool> confirm_malformed) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    // fmt::runtime leaves the pattern unchecked until it runs: a placeholder without an argument
    // would throw here, not stop the build.
    const std::string title = fmt::format(fmt::runtime(kTextSaveTitle), path);
    const MapTextSave save{text, bom, version, confirm_malformed.value_or(false)};
    auto made = run_change_keeping<MapTextSaved>(
        lock, *ctx, title, [&](Backup& backup) { return save_map_text(ctx->work_dir, backup, path, save); });
    // Only a failed change ends here; a backup warning travels on in the answer of a save that
    // stands.
    if (!made) return fail(std::move(made.error()));
    // A saved descriptor brings its title, author and version to the library entry, as a revert
    // does. Text saved although it does not parse leaves the entry as it was: the save stands.
    if (to_lower_unicode(path) == "moddesc.xml") (void)refresh_library_entry(id, ctx->work_dir);
    return TextSaved{made->value.written, std::move(made->backup_warning), std::move(made->value.version)};
}

Result<std::vector<TextNote>> map_text_validate(const std::string& id, const std::string& path,
                                                const std::string& text) {
    auto ctx = find_map_unlocked(id);
    if (!ctx) return fail(std::move(ctx.error()));
    // The path is resolved before the text is looked at, so a path that is refused fails even when
    // the text is malformed too.
    auto document = map_text_document_path(ctx->work_dir, path);
    if (!document) return fail(std::move(document.error()));
    if (auto problem = xml_syntax_error(text)) {
        return std::vector<TextNote>{
            TextNote{path_shown(*document), problem->line, problem->column, std::move(problem->message)}};
    }
    // A folder of nothing but blanks counts as none. The view points into ctx->settings, so ctx
    // must outlive it.
    const std::string_view game_dir = trim_white_space(ctx->settings.game_dir);
    if (game_dir.empty()) return std::vector<TextNote>{};
    return validate_xml_text(utf8_path(game_dir), *document, text);
}

namespace {

// Argument names stand in the order of the function's parameters, the lock left out, and "?" goes
// with the std::optional one.
constexpr CommandRow text_edit_rows[] = {
    command<&map_text_files>("map_text_files", {"id"}, Lock::Work),
    command<&map_text_read>("map_text_read", {"id", "path"}, Lock::Work),
    command<&map_text_save>("map_text_save", {"id", "path", "text", "bom", "version", "confirmMalformed?"}, Lock::Work,
                            kTextBodyLimit),
    command<&map_text_validate>("map_text_validate", {"id", "path", "text"}, Lock::None, kTextBodyLimit),
};

}  // namespace

std::span<const CommandRow> text_edit_commands() { return text_edit_rows; }

}  // namespace commands
}  // namespace vrn
