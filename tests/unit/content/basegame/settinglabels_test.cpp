#include "core/content/basegame/settinglabels.hpp"

#include <gtest/gtest.h>

namespace vrn {
namespace {

struct SettingLabelCase {
    const char* key;
    const char* label;
};

TEST(SettingLabel, KnownKeysHaveTheirWordsAndOthersAreMadeReadable) {
    const SettingLabelCase cases[] = {
        {"harvest#litersPerSqm", "Yield (l/m²)"},
        {"#isPalletType", "Comes on pallets"},
        {"windrow#cutFillType", "Cut windrow fill type"},
        // The table is matched exactly, letter case included.
        {"HARVEST#litersPerSqm", "HARVEST litersPerSqm"},
        // Every leading "#" goes, so a doubled one is not the table's "#title".
        {"##title", "title"},
        {"#", ""},
        {"", ""},
        {"#weight", "weight"},
        {"physics#maxPhysicalSurfaceAngle", "physics maxPhysicalSurfaceAngle"},
        {"growth.seasonal.period[index=3]#plantingAllowed", "growth › seasonal › period[index=3] plantingAllowed"},
        // A dot inside a bracketed segment is an arrow too.
        {"factor[value=1.5]#a", "factor[value=1 › 5] a"},
        {"a#b#c", "a b c"},
    };
    for (const SettingLabelCase& c : cases) EXPECT_EQ(setting_label(c.key), c.label) << c.key;
}

}  // namespace
}  // namespace vrn
