/*
 * Turns the settings record into JSON text and back, keeps it in the data folder and checks its
 * paths. One field table, settings_fields, drives both reading and writing, so the two directions
 * share their keys and order. Loading parses and decodes the stored bytes, falls back to the
 * defaults when a step fails, then lets detection fill an unconfirmed record. Saving does not call
 * check_settings, so a record with problems can still be stored and the caller has to ask for the
 * check itself.
 */
#include "core/store/settings.hpp"

#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/jsonfields.hpp"
#include "core/base/jsonread.hpp"
#include "core/base/jsonstrict.hpp"
#include "core/base/unicode.hpp"
#include "core/store/detect.hpp"
#include "core/store/keepdamaged.hpp"
#include "core/store/settings_json.hpp"
#include "core/base/pathtext.hpp"
#include "platform/launch.hpp"

namespace vrn {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// What this module says to the user: the problems of the settings, by field.
constexpr struct {
    std::string_view not_game_dir = "This is not a Farming Simulator 25 install folder (it has no data folder).";
    std::string_view folder_not_found = "Folder not found.";
    std::string_view mods_dir_not_found = "Folder not found: {}";
    std::string_view not_an_exe = "File not found, or not an .exe.";
    std::string_view editor_needed = "Set the GIANTS Editor location to refresh map caches automatically.";
} settings_texts;

fs::path path_of(std::string_view text) { return utf8_path(text); }

// Looks only at the text after the last dot, in any ASCII case: "Tool.EXE" passes, "tool.exe.bak"
// does not. The error_code overload makes a path that cannot be examined count as no file instead
// of throwing.
bool is_existing_exe(const fs::path& p) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return false;
    const std::string name = path_utf8(p.filename());
    const auto dot = name.rfind('.');
    // A name that is only ".exe" has no extension.
    return dot != std::string::npos && dot > 0 && iequals_ascii(std::string_view(name).substr(dot + 1), "exe");
}

}  // namespace

namespace {

// The file's rules: members in any order or an array of up to nine values in field order; a
// missing one keeps its default, null is refused like any other wrong type.
constexpr auto settings_fields = json_fields<Settings>(
    "Settings", json_defaulted("game_dir", &Settings::game_dir), json_defaulted("profile_dir", &Settings::profile_dir),
    json_defaulted("mods_dirs", &Settings::mods_dirs), json_defaulted("editor_exe", &Settings::editor_exe),
    json_defaulted("testrunner_exe", &Settings::testrunner_exe),
    json_defaulted("refresh_cache", &Settings::refresh_cache),
    json_defaulted("editor_timeout_secs", &Settings::editor_timeout_secs),
    json_defaulted("update_check", &Settings::update_check), json_defaulted("confirmed", &Settings::confirmed));

}  // namespace

Status decode_json(const Json& json, Settings& s) { return read_json_fields(json, s, settings_fields); }

void to_json(Json& json, const Settings& s) { json = write_json_fields(s, settings_fields); }

// ordered_json keeps keys as they are added, so the order of these assignments is the order of the
// output.
void to_json(Json& json, const DetectedPaths& d) {
    json = Json::object();
    json["game_dirs"] = d.game_dirs;
    json["profile_dirs"] = d.profile_dirs;
    json["mods_dirs"] = d.mods_dirs;
    json["editor_exes"] = d.editor_exes;
    json["testrunner_exes"] = d.testrunner_exes;
}

void to_json(Json& json, const SettingsProblem& p) { json = Json::array({p.field, p.message}); }

Result<Settings> parse_settings(std::string_view bytes) {
    auto json = parse_json_strict(bytes);
    if (!json) return fail(std::move(json.error()));
    return decode_json_as<Settings>(*json);
}

Result<std::string> settings_file_text(const Settings& settings) {
    try {
        // dump throws on a string that is not valid UTF-8; the catch turns that into an error
        // result, so a bad path does not reach the caller as an exception.
        return Json(settings).dump(2);
    } catch (const std::exception& e) {
        return fail_msg(json_error_reason(e));
    }
}

void fill_from_detection(Settings& s, const DetectedPaths& d) {
    auto fill = [](std::string& field, const std::vector<std::string>& candidates) {
        // Given an empty field and candidates A and B, the field becomes A. A field holding one
        // blank is not empty and stays; without candidates an empty field stays empty.
        if (field.empty() && !candidates.empty()) field = candidates.front();
    };
    fill(s.game_dir, d.game_dirs);
    fill(s.profile_dir, d.profile_dirs);
    if (s.mods_dirs.empty()) s.mods_dirs = d.mods_dirs;
    fill(s.editor_exe, d.editor_exes);
    fill(s.testrunner_exe, d.testrunner_exes);
}

Settings load_settings(const fs::path& data_dir) {
    return load_settings(data_dir, [] { return detect_installs(); });
}

Settings load_settings(const fs::path& data_dir, const DetectFn& detect) {
    Settings s;
    if (auto bytes = read_file(data_dir / utf8_path(settings_file_name))) {
        // The record is replaced as a whole or not at all: one field of the wrong type leaves
        // every field at its default, not a mix of read and default values.
        if (auto parsed = parse_settings(*bytes)) s = std::move(*parsed);
    }
    // Must follow the parse, since confirmed comes from the file. It defaults to false, so a
    // missing or refused file also leads to detection.
    if (!s.confirmed) fill_from_detection(s, detect());
    return s;
}

Status save_settings(const Settings& settings, const fs::path& data_dir) {
    if (std::error_code ec = file_ops().create_directories(data_dir)) return fail(io_error(data_dir, ec));
    // The text is made before the old file is touched, so a record that cannot be written as JSON
    // leaves that file as it was.
    auto text = settings_file_text(settings);
    if (!text) return fail(std::move(text.error()));
    const fs::path file = data_dir / utf8_path(settings_file_name);
    // A file that does not read as settings is kept for the user, never written over.
    auto kept = keep_damaged_file(file, [](std::string_view bytes) { return parse_settings(bytes).has_value(); });
    if (!kept) return fail(std::move(kept.error()));
    // One atomic replace: a crash mid-write never leaves a truncated settings file behind.
    if (std::error_code ec = file_ops().write_file(file, *text)) return fail(io_error(file, ec));
    return {};
}

std::vector<SettingsProblem> check_settings(const Settings& s) {
    std::vector<SettingsProblem> problems;
    const std::string_view game = trim_white_space(s.game_dir);
    if (!game.empty() && !is_game_dir(path_of(game)))
        problems.push_back({"game_dir", std::string(settings_texts.not_game_dir)});

    const std::string_view profile = trim_white_space(s.profile_dir);
    if (!profile.empty() && !path_is_folder(path_of(profile)))
        problems.push_back({"profile_dir", std::string(settings_texts.folder_not_found)});

    for (const std::string& dir : s.mods_dirs) {
        const std::string_view trimmed = trim_white_space(dir);
        // A blank entry in the list is a problem, unlike a blank single path; an empty list gives
        // none. The message shows the entry as typed, not trimmed.
        if (trimmed.empty() || !path_is_folder(path_of(trimmed)))
            problems.push_back({"mods_dirs", fmt::format(settings_texts.mods_dir_not_found, dir)});
    }

    const struct {
        const char* key;
        const std::string* value;
        std::string_view needs_wine;
    } programs[] = {{"editor_exe", &s.editor_exe, editor_needs_wine_text},
                    {"testrunner_exe", &s.testrunner_exe, testrunner_needs_wine_text}};
    for (const auto& program : programs) {
        const std::string_view trimmed = trim_white_space(*program.value);
        if (trimmed.empty()) continue;
        // The Wine check runs only for a file that exists, so a program gets at most one message
        // from this loop.
        if (!is_existing_exe(path_of(trimmed)))
            problems.push_back({program.key, std::string(settings_texts.not_an_exe)});
        else if (platform::launch_problem(path_of(trimmed)) == platform::LaunchError::wine_missing)
            problems.push_back({program.key, std::string(program.needs_wine)});
    }

    // The loop skipped a blank editor path, so this cannot add a second message for editor_exe.
    if (s.refresh_cache && trim_white_space(s.editor_exe).empty())
        problems.push_back({"editor_exe", std::string(settings_texts.editor_needed)});
    return problems;
}

}  // namespace vrn
