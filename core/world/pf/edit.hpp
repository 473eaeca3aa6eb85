#pragma once
// Saving a precision-farming configuration: its checks, and the text edits that bring the map
// XML's <precisionFarming> lists and <thPFConfig> element in line with it, one edit at a time, so
// that everything the map's author wrote outside what really changes stays byte for byte.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/world/pf/config.hpp"

namespace vrn {

struct Backup;
struct MapFiles;

// The change report of every precision-farming change.
struct PfReport {
    std::vector<std::string> done;
    std::vector<std::string> notes;
};
void to_json(nlohmann::ordered_json& json, const PfReport& report);

using DoneList = std::vector<std::string>;

// The old element's span replaced by the fragment, re-indented to the line it starts on.
std::string replace_element_text(std::string_view text, std::size_t start, std::size_t end, std::string_view fragment);

// Removes the element at the first `depth` steps of the path while it has no child element, then
// its parent, down to (never including) the first step's element.
Result<std::string> prune_empty_path(std::string text, const std::vector<Step>& path, std::size_t depth);

// The six lists of a save, each made to hold exactly the wanted entries.
Result<std::string> sync_fruit_requirements(std::string text, const std::vector<FruitRequirement>& wanted,
                                            DoneList& done);
Result<std::string> sync_application_rates(std::string text, const std::vector<ApplicationRate>& wanted,
                                           DoneList& done);
Result<std::string> sync_n_amounts(std::string text, const std::vector<NAmount>& wanted, DoneList& done);
Result<std::string> sync_seed_rates(std::string text, const std::vector<SeedRate>& wanted, DoneList& done);
Result<std::string> sync_cover_crops(std::string text, const std::vector<CoverCrop>& wanted, DoneList& done);

// The crop list element (cropSensor or npcTramlines) with its fruitTypes; none removes it.
Result<std::string> write_crop_list(std::string text, std::string_view element,
                                    const std::optional<std::vector<std::string>>& crops, std::string_view label,
                                    DoneList& done);

// The <thPFConfig> element in line with the wanted settings; none removes it.
Result<std::string> write_th_config(std::string text, const std::optional<ThConfig>& wanted, DoneList& done);

// Checks the configuration (first failure ends it) and edits the text; reads and writes nothing.
struct PfConfigEdit {
    std::string text;
    DoneList done;
};
Result<PfConfigEdit> apply_pf_config(std::string_view map_xml_text, const Config& config);

Status check_game_name(std::string_view name, std::string_view table);
Status check_unique_names(const std::vector<std::string>& names, std::string_view table);

// Writes the map XML once, when its text changed, recording it in the backup first.
Result<PfReport> save_pf_config(const MapFiles& files, Backup& backup, const Config& config);

}  // namespace vrn
