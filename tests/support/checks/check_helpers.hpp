#pragma once
// Helpers shared by the map check tests.

#include <ostream>
#include <string>
#include <vector>

#include "core/checks/finding.hpp"
#include "core/fixes/layers/plans.hpp"
#include "core/store/backup.hpp"
#include "support/checks/layer_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {

// How a skipped layer shows in a failed expectation.
void PrintTo(const SkippedLayer& skipped, std::ostream* out);

namespace test {

// The findings' texts alone.
std::vector<std::string> texts_of_findings(const std::vector<MapCheckFinding>& findings);

// The map-relative paths the backup recorded, in its order.
std::vector<std::string> backed_up_paths(const Backup& backup);

// Writes a field-ground file at `where` listing `maps` as its density maps, and names it in map.xml.
void write_field_ground(const TempDir& tmp, LayerMapSpec& spec, const std::string& maps,
                        const std::string& where = "maps/config/fieldGround.xml");

}  // namespace test
}  // namespace vrn
