#include "core/checks/finding.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vrn {
namespace {

TEST(MapCheckFinding, WritesItsKeysInOrderWithNullForNoFixAndSortsStablyBySeverity) {
    std::vector<MapCheckFinding> findings = {
        {"info", "Store", "a", "modDesc.xml", std::nullopt},
        {"warning", "XML", "b", "maps/map.xml", std::nullopt},
        {"error", "Terrain", "c", "maps/map.i3d", "layer_sizes"},
        {"warning", "XML", "d", "maps/map.xml", std::nullopt},
    };
    sort_by_severity(findings);
    std::string order;
    for (const auto& f : findings) order += f.text;
    EXPECT_EQ(order, "cbda");
    EXPECT_EQ(nlohmann::ordered_json(findings[0]).dump(),
              R"({"severity":"error","area":"Terrain","text":"c","file":"maps/map.i3d","fix":"layer_sizes"})");
    EXPECT_EQ(nlohmann::ordered_json(findings[3]).dump(),
              R"({"severity":"info","area":"Store","text":"a","file":"modDesc.xml","fix":null})");
}

}  // namespace
}  // namespace vrn
