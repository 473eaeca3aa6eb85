/*
 * Checks the logic that picks entries out of the editor's menus, on menus built in memory, so no
 * running editor is needed. A wanted path is first brought to one plain form; each entry's text is
 * then compared with that form, and the search through the menu tree returns the command number to
 * post. The search for Save uses the same menu type but its own, stricter rules. The last case
 * asks for real windows and runs just where the system shows none of other programs.
 */
#include "core/editor/automation/windows.hpp"

#include <gtest/gtest.h>

namespace vrn {
namespace {

using platform::Menu;
using platform::MenuEntry;

// A plain entry has a command and no entries of its own; `sub` builds the reverse, entries under a
// text with no command.
MenuEntry item(std::string text, std::uint32_t id) { return {std::move(text), id, std::nullopt}; }
MenuEntry sub(std::string text, Menu entries) {
    return {std::move(text), platform::no_menu_command, std::move(entries)};
}

TEST(NormalizePathText, TrimsTurnsSeparatorsAndLowerCases) {
    EXPECT_EQ(normalize_path_text("  C:\\Maps\\MAP.I3D \n"), "c:/maps/map.i3d");
    // Trimming covers the no-break and the ideographic space, and lower-casing goes beyond ASCII.
    // The `..` stays, as this is a change of text and not a resolved path.
    EXPECT_EQ(normalize_path_text("\u00A0D:/\u00C4RGER/../x.I3D\u3000"), "d:/\u00E4rger/../x.i3d");
}

TEST(MenuItemMatches, RecentFilesEntries) {
    struct Case {
        const char* item;
        const char* path_text;
        bool matches;
    };
    // In menu text `&` marks the access key and `&&` stands for a real ampersand, so `&12
    // D:\Maps\A&&B\map.i3d` is compared as `d:/maps/a&b/map.i3d` once its number is cut off.
    // Invisible direction marks around the path are dropped.
    const Case cases[] = {
        {"&12 D:\\Maps\\A&&B\\map.i3d", "d:/maps/a&b/map.i3d", true},
        {"&12 D:\\Maps\\A&&B\\map.i3d", "d:/maps/a&b/map2.i3d", false},
        {"&1 \u200EC:\\x.i3d\u202C\uFEFF", "c:/x.i3d", true},
        {"\u2066&1 C:\\x.i3d\u2069", "c:/x.i3d", false},  // a mark before the number keeps the number
        {"3 C:\\x.i3d", "c:/x.i3d", true},
        {"&1 C:\\x.i3d", "c:/y.i3d", false},
    };
    for (const Case& c : cases) EXPECT_EQ(menu_item_matches(c.item, c.path_text), c.matches) << c.item;
}

TEST(FindMenuItem, DepthFirstInMenuOrderDownToFourLevels) {
    // `b.i3d` appears twice: 22 inside Recent Files wins over 30, which is less deep but comes
    // later. `deep4` lies four levels below the top and is found, `deep5` one further and is not.
    // The entry for `c.i3d` matches by text but has no command to post, so it counts as not found.
    const Menu menu = {
        sub("&File", {item("&Open", 10), sub("Recent &Files", {item("&1 C:\\a.i3d", 21), item("&2 C:\\b.i3d", 22)}),
                      item("&1 C:\\b.i3d", 30)}),
        sub("1",
            {sub("2",
                 {sub("3", {sub("4", {item("&1 C:\\deep4.i3d", 40), sub("5", {item("&1 C:\\deep5.i3d", 50)})})})})}),
        item("&9 C:\\c.i3d", platform::no_menu_command),
    };
    EXPECT_EQ(find_menu_item(menu, "c:/b.i3d", 0), 22u);
    EXPECT_EQ(find_menu_item(menu, "c:/a.i3d", 0), 21u);
    EXPECT_EQ(find_menu_item(menu, "c:/deep4.i3d", 0), 40u);
    EXPECT_EQ(find_menu_item(menu, "c:/deep5.i3d", 0), std::nullopt);
    EXPECT_EQ(find_menu_item(menu, "c:/c.i3d", 0), std::nullopt);
    EXPECT_EQ(find_menu_item({}, "c:/a.i3d", 0), std::nullopt);
}

TEST(FindSaveCommand, OnlySaveItselfDirectlyInATopMenu) {
    // The access key mark and the shortcut after the tab are ignored, so entry 3 reads as plain
    // Save and comes before entry 4.
    EXPECT_EQ(find_save_command(Menu{sub(
                  "&File", {item("Save &As...", 1), item("Save All", 2), item("&Save\tCtrl+S", 3), item("Save", 4)})}),
              3u);
    EXPECT_EQ(find_save_command(Menu{sub("&File", {item("Save &As...", 1)})}), std::nullopt);
    EXPECT_EQ(find_save_command(Menu{sub("&File", {sub("More", {item("Save", 5)})})}), std::nullopt);
    EXPECT_EQ(find_save_command(Menu{item("Save", 6)}), std::nullopt);
    // An entry without a command is passed over and the search goes on to 7.
    EXPECT_EQ(find_save_command(Menu{sub("&File", {item(" SAVE ", platform::no_menu_command), item(" SAVE ", 7)})}),
              7u);
}

TEST(EditorWindowsHere, AMachineWithoutOtherProgramsWindowsAnswersHonestly) {
    if (platform::other_programs_windows_exist()) GTEST_SKIP() << "this system shows other programs' windows";
    EXPECT_EQ(editor_main_window(1), std::nullopt);
    EXPECT_EQ(editor_dialog_note(1, {}), "");
}

}  // namespace
}  // namespace vrn
