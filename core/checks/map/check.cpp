#include "core/checks/map/check.hpp"

#include <set>
#include <utility>
#include <string>

#include "core/formats/readonce.hpp"
#include "core/checks/config/check.hpp"
#include "core/checks/field/check.hpp"
#include "core/checks/layer/rules.hpp"
#include "core/checks/map/crops.hpp"
#include "core/checks/map/desc.hpp"
#include "core/checks/map/farmlands.hpp"
#include "core/checks/map/size.hpp"
#include "core/checks/map/translations.hpp"
#include "core/checks/store/check.hpp"
#include "core/checks/schema/check.hpp"
#include "core/checks/unreadable.hpp"

namespace vrn {

namespace {

void append(std::vector<MapCheckFinding>& findings, std::vector<MapCheckFinding>&& more) {
    findings.insert(findings.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// Several checks read the same file: one that cannot be read is named once, by the first of them.
// Git LFS pointers all say one thing of the map, that it was copied without its Git LFS files: the
// first of them is named, once.
void name_each_unreadable_file_once(std::vector<MapCheckFinding>& findings) {
    std::set<std::string> named;
    bool pointer_named = false;
    std::erase_if(findings, [&](const MapCheckFinding& finding) {
        if (finding.lfs_pointer) return std::exchange(pointer_named, true);
        return names_unreadable_file(finding) && !named.insert(finding.file).second;
    });
}

}  // namespace

std::vector<MapCheckFinding> map_check_run(const MapFiles& files, const GameEnv& env,
                                           const std::filesystem::path& converter,
                                           const std::filesystem::path& scratch) {
    // The steps read the same files, the map i3d above all: each is read and parsed once.
    const ReadOnceScope read_once;
    std::vector<MapCheckFinding> findings;
    check_mod_descriptor(files, env, findings);
    check_map_xml_size(files, findings);
    append(findings, check_farmlands(files, converter, scratch).findings);
    append(findings, check_map_crops(files, env));
    append(findings, check_map_translations(files, env));
    append(findings, check_store(files, env));
    append(findings, check_map_layers(files, converter, scratch));
    append(findings, check_fields_against_farmlands(files, converter, scratch));
    append(findings, check_map_configs(files, env));
    append(findings, check_map_schemas(files, env));
    name_each_unreadable_file_once(findings);
    fill_finding_lines(files.mod_dir, findings);
    // Nothing else is merged or dropped: each step's order stays within its severity.
    sort_by_severity(findings);
    return findings;
}

}  // namespace vrn
