#include "core/checks/map/check.hpp"

#include <iterator>
#include <set>
#include <string_view>
#include <utility>
#include <string>

#include "core/base/progress.hpp"
#include "core/formats/readonce.hpp"
#include "core/checks/config/check.hpp"
#include "core/checks/field/check.hpp"
#include "core/checks/layer/rules.hpp"
#include "core/checks/map/crops.hpp"
#include "core/checks/map/desc.hpp"
#include "core/checks/map/farmlands.hpp"
#include "core/checks/map/mapshapes.hpp"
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

namespace {

struct CheckInputs {
    const MapFiles& files;
    const GameEnv& env;
    const std::filesystem::path& converter;
    const std::filesystem::path& scratch;
    LayerFixFactsFn layer_fix_facts;
};

using Findings = std::vector<MapCheckFinding>;

// The steps in the order the game meets what they check, each named for the running job that is
// told how far the check is.
struct CheckStep {
    std::string_view name;
    void (*run)(const CheckInputs& in, Findings& findings);
};

constexpr CheckStep check_steps[] = {
    {"modDesc.xml", [](const CheckInputs& in, Findings& f) { check_mod_descriptor(in.files, in.env, f); }},
    {"map size", [](const CheckInputs& in, Findings& f) { check_map_xml_size(in.files, f); }},
    {"map i3d", [](const CheckInputs& in, Findings& f) { check_map_i3d_shapes(in.files, f); }},
    {"farmlands", [](const CheckInputs& in,
                     Findings& f) { append(f, check_farmlands(in.files, in.converter, in.scratch).findings); }},
    {"crops", [](const CheckInputs& in, Findings& f) { append(f, check_map_crops(in.files, in.env)); }},
    {"translations", [](const CheckInputs& in, Findings& f) { append(f, check_map_translations(in.files, in.env)); }},
    {"store items", [](const CheckInputs& in, Findings& f) { append(f, check_store(in.files, in.env)); }},
    {"layers",
     [](const CheckInputs& in, Findings& f) {
         append(f, check_map_layers(in.files, in.converter, in.scratch, in.layer_fix_facts));
     }},
    {"fields", [](const CheckInputs& in,
                  Findings& f) { append(f, check_fields_against_farmlands(in.files, in.converter, in.scratch)); }},
    {"configs", [](const CheckInputs& in, Findings& f) { append(f, check_map_configs(in.files, in.env)); }},
    {"schemas", [](const CheckInputs& in, Findings& f) { append(f, check_map_schemas(in.files, in.env)); }},
};

}  // namespace

std::vector<MapCheckFinding> map_check_run(const MapFiles& files, const GameEnv& env,
                                           const std::filesystem::path& converter, const std::filesystem::path& scratch,
                                           LayerFixFactsFn layer_fix_facts) {
    // A check of a big map takes a while: the page shows how many of its steps are done.
    const ScopedJobIfIdle job(map_check_job_title);
    // The steps read the same files, the map i3d above all: each is read and parsed once.
    const ReadOnceScope read_once;
    const CheckInputs in{files, env, converter, scratch, layer_fix_facts};
    Findings findings;
    const std::size_t total = std::size(check_steps);
    for (std::size_t i = 0; i < total; ++i) {
        job_step(i, total, check_steps[i].name);
        check_steps[i].run(in, findings);
    }
    job_step(total, total, "");
    name_each_unreadable_file_once(findings);
    fill_finding_lines(files.mod_dir, findings);
    // Nothing else is merged or dropped: each step's order stays within its severity.
    sort_by_severity(findings);
    return findings;
}

}  // namespace vrn
