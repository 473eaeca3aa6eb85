/*
 * Turns a map's i3d into a single editor job and hands it to the shared editor run. The job's
 * expected list is gathered from the folder and from the File elements inside the i3d. It has to
 * be complete before the editor starts, because the run backs up the files on it first and
 * compares the same files afterwards. A failure while gathering ends the call before the editor
 * starts or the backup is used.
 */
#include "core/editor/automation/cacherefresh.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/editor/automation/i3dside.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What this file says to the user.
constexpr struct {
    std::string_view i3d_outside = "The map i3d {} lies outside the map folder, so the app does not change it.";
    std::string_view i3d_name = "map i3d";
} cacherefresh_texts;

// The forms the editor writes of a layer the i3d names as a PNG, in the order they are listed.
constexpr std::array<std::string_view, 3> layer_forms = {"png", "gdm", "grle"};

bool names_png(const fs::path& path) {
    // A name like ".png" has its only dot in front, so it counts as having no extension and is not
    // a layer.
    const std::string name = utf8_lossy(path_utf8(path.filename()));
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && iequals_ascii(std::string_view(name).substr(dot + 1), "png");
}

// Paths compare component by component.
void add_unique(std::vector<fs::path>& list, fs::path path) {
    if (std::ranges::find(list, path) == list.end()) list.push_back(std::move(path));
}

// The existing PNG, GDM and GRLE forms of each PNG file the i3d names.
void add_layer_files(const XmlDocument& doc, const fs::path& folder, std::vector<fs::path>& expected) {
    for (std::uint32_t id = 0; id < doc.nodes.size(); ++id) {
        const XmlNode node = doc.node(id);
        if (!node.is_element() || node.name() != "File") continue;
        const auto filename = node.attribute("filename");
        if (!filename || filename->starts_with('$')) continue;
        std::string reference(*filename);
        // The slashes are turned before the path is built, so that "data\fruits.png" splits into
        // folder and file on hosts where a backslash is an ordinary character.
        std::ranges::replace(reference, '\\', '/');
        const fs::path png = folder / utf8_path(reference);
        if (!names_png(png)) continue;
        for (std::string_view form : layer_forms) {
            // The forms carry no dot because replace_extension adds it: fruits.png gives
            // fruits.png, fruits.gdm and fruits.grle, and those present on disk are kept.
            const fs::path candidate = fs::path(png).replace_extension(utf8_path(form));
            if (path_is_file(candidate)) add_unique(expected, candidate);
        }
    }
}

}  // namespace

Result<std::vector<fs::path>> refresh_expected_files(const fs::path& i3d) {
    std::vector<fs::path> expected{i3d};
    for (fs::path& sibling : i3d_sibling_files(i3d)) add_unique(expected, std::move(sibling));
    auto text = read_text(i3d);
    if (!text) return fail(std::move(text.error()));
    auto doc = parse_xml(*text, cacherefresh_texts.i3d_name);
    if (!doc) return fail(std::move(doc.error()));
    add_layer_files(*doc, i3d.parent_path(), expected);
    return expected;
}

Result<EditorRunReport> refresh_map_caches(const MapFiles& files, Backup& backup, const EditorRun& run,
                                           const EditorDriver& driver) {
    // Checked first, so an i3d outside the map folder is neither read nor recorded.
    if (!files.map_i3d_inside)
        return fail_msg(fmt::format(cacherefresh_texts.i3d_outside, path_display(files.map_i3d)));
    auto expected = refresh_expected_files(files.map_i3d);
    if (!expected) return fail(std::move(expected.error()));
    // One job gives one result, so the last report taken below is also the only one.
    const std::vector<EditorJob> jobs{{files.map_i3d, std::move(*expected)}};
    const DisplayName name = [dir = files.mod_dir](const fs::path& p) { return rel_path(dir, p); };
    return last_editor_report(
        run_editor_jobs(jobs, name, backup, run.exe, run.scratch_dir, std::chrono::seconds(run.timeout_secs), driver));
}

}  // namespace vrn
