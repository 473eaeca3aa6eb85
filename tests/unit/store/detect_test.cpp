/*
 * Checks the search for game installs, player profiles, mods folders, the editor and the test
 * runner against made-up folder trees. Tests of single helpers (path list, uninstall entries,
 * registry text, settings file, version numbers) pin rules that the larger tests of
 * detect_installs, detect_editors and resolve_editor_exe then combine. Trees are built under a
 * TempDir, and the machine's folders, environment and uninstall entries are handed in through
 * DetectInputs. Results are mostly compared as ordered lists, so a changed search order or a
 * repeated path fails a test. Two tests change the process-wide current folder and rely on
 * ScopedCwd to put it back.
 */
#include "core/store/detect.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "core/base/pathtext.hpp"
#include "core/store/editordetect.hpp"
#include "platform/registry.hpp"
#include "support/system/links.hpp"
#include "support/formats/pe_image.hpp"
#include "support/system/tempdir.hpp"
#include "support/system/hostpaths.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using platform::UninstallEntry;
using test::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// DetectedPaths holds text while the trees are built as fs::path, so expected values pass through
// here before they are compared.
std::string str(const fs::path& p) { return p.string(); }

void make_dir(const fs::path& p) { fs::create_directories(p); }

// A game install: a "data" folder and the executable.
fs::path make_game(const fs::path& dir) {
    make_dir(dir / "data");
    test::write_bytes(dir / "FarmingSimulator2025.exe", "MZ");
    return dir;
}

// The map is moved into the lambda, so the lookup stays valid after the caller's temporary is
// gone. An absent name gives nullopt, but a name set to "" gives an empty string; the profile test
// needs that difference to show that an empty USERPROFILE counts as unset.
EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

// Writes a PE image whose version resource carries the given four numbers and hands back its path,
// so a test can use the result directly as the expected value.
fs::path write_editor(const fs::path& exe, PeFileVersion version) {
    test::PeFixOptions o;
    o.version = version;
    return test::write_pe(exe, o);
}

// Restores the current folder when it goes out of scope.
struct ScopedCwd {
    // Member initialisers run before the constructor body, so the old folder is recorded before
    // the change.
    fs::path saved = fs::current_path();
    explicit ScopedCwd(const fs::path& to) { fs::current_path(to); }
    // Locals are destroyed in reverse order: declare a ScopedCwd after its TempDir, so that the
    // process has left the folder before the TempDir is destroyed.
    ~ScopedCwd() { fs::current_path(saved); }
};

// "data" must be a folder, and beside it one mark is enough: the executable or dataS.gar as a
// file, or x64 as a folder. A right name of the wrong kind does not count, which the last three
// cases check one at a time.
TEST(IsGameDir, NeedsDataFolderAndOneInstallMark) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, bool>> entries;  // (relative path, is folder)
        bool expected;
    };
    const Case cases[] = {
        {"data and executable", {{"data", true}, {"FarmingSimulator2025.exe", false}}, true},
        {"data and x64 folder", {{"data", true}, {"x64", true}}, true},
        {"data and dataS.gar", {{"data", true}, {"dataS.gar", false}}, true},
        {"data alone", {{"data", true}}, false},
        {"executable without data", {{"FarmingSimulator2025.exe", false}, {"x64", true}}, false},
        {"data is a file", {{"data", false}, {"FarmingSimulator2025.exe", false}}, false},
        {"x64 is a file", {{"data", true}, {"x64", false}}, false},
        {"executable is a folder", {{"data", true}, {"FarmingSimulator2025.exe", true}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so entries of an earlier case cannot supply the missing mark
        // of a later one.
        TempDir dir;
        for (const auto& [rel, folder] : c.entries) {
            if (folder)
                make_dir(dir / rel);
            else
                test::write_bytes(dir / rel, "x");
        }
        EXPECT_EQ(is_game_dir(dir.path()), c.expected);
    }
    TempDir dir;
    EXPECT_FALSE(is_game_dir(dir / "missing"));
    // The empty path must not stand for the current folder.
    make_game(dir.path());
    // The current folder is now a valid game folder, so an empty path taken as "here" would give
    // true and fail the check below.
    ScopedCwd cwd(dir.path());
    EXPECT_FALSE(is_game_dir(fs::path()));
}

// Trailing separators are cut first and the rest is compared with the entries already listed.
// "C:\Games\FS25\" becomes "C:\Games\FS25", equals the listed "c:\games\fs25" apart from ASCII
// case, and is dropped; the earlier spelling stays.
TEST(AddUniquePath, DropsTrailingSeparatorsAndAsciiCaseRepeats) {
    struct Case {
        std::vector<std::string> list;
        const char* path;
        std::vector<std::string> expected;
    };
    // A path made of separators alone is empty after the cut and is not added, while "D:\" still
    // leaves "D:". Slash and backslash count as different characters, and "Ä" and "ä" as different
    // letters, so those pairs are both kept.
    const Case cases[] = {
        {{"c:\\games\\fs25"}, "C:\\Games\\FS25\\", {"c:\\games\\fs25"}},
        {{}, "C:\\Games\\FS25\\", {"C:\\Games\\FS25"}},
        {{}, "D:\\", {"D:"}},
        {{}, "\\", {}},
        {{}, "/", {}},
        {{}, "", {}},
        {{}, "/games//", {"/games"}},
        {{"C:\\Games"}, "C:/Games", {"C:\\Games", "C:/Games"}},
        {{"/b", "/a"}, "/A/", {"/b", "/a"}},
        {{"/Ärger"}, "/ärger", {"/Ärger", "/ärger"}},
        {{"/games"}, "/games2", {"/games", "/games2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The cases are const and add_unique_path edits the list in place, so it works on a copy.
        auto list = c.list;
        add_unique_path(list, utf8_path(c.path));
        EXPECT_EQ(list, c.expected);
    }
}

// The name may go on after the search text, so "Premium Edition" and "Demo" entries match, but
// "Farming Simulator 2025" does not contain "Farming Simulator 25". Outer blanks are trimmed from
// a location and then its quotes removed; blanks inside the quotes stay.
TEST(UninstallLocations, MatchesNameCaselessAndCleansLocation) {
    const std::vector<UninstallEntry> entries = {
        {"farming simulator 25 premium edition", "C:\\Games\\FS25"},
        {"Farming Simulator 2025", "C:\\Games\\FS2025"},
        {"FARMING SIMULATOR 25", "  \"C:\\Quoted\" "},
        {"Farming Simulator 25", "\"C:\\Blank Inside \""},
        {"Farming Simulator 25", ""},
        {"Farming Simulator 25", " \t "},
        {"Farming Simulator 25", "\"\""},
        {"Farming Simulator 25 Demo", "C:\\Games\\FS25"},
        {"", "C:\\NoName"},
    };
    // Of the nine entries five remain. Locations that are empty or blank as stored are dropped,
    // yet a quoted empty one comes through as an empty path, which callers must not read as the
    // current folder. The two equal C:\Games\FS25 results both stay: repeats are not removed at
    // this stage.
    std::vector<std::string> got;
    for (const auto& p : uninstall_locations("Farming Simulator 25", entries)) got.push_back(str(p));
    EXPECT_THAT(got, ElementsAre("C:\\Games\\FS25", "C:\\Quoted", "C:\\Blank Inside ", "", "C:\\Games\\FS25"));

    got.clear();
    for (const auto& p : uninstall_locations("Farming Simulator 2025", entries)) got.push_back(str(p));
    EXPECT_THAT(got, ElementsAre("C:\\Games\\FS2025"));

    // Full Unicode lower-casing on both sides.
    const std::vector<UninstallEntry> unicode = {{"ÉDITEUR GIANTS", "/x"}};
    EXPECT_EQ(uninstall_locations("éditeur giants", unicode).size(), 1u);
    EXPECT_THAT(uninstall_locations("Farming", {}), IsEmpty());
}

// The data arrives as UTF-16 and comes out as UTF-8. Trailing nulls are cut, the null between the
// strings of a multi-string becomes a line break, and %ProgramFiles% is left unexpanded. A type
// that is not text gives nullopt, even when its data would read as letters.
TEST(RegistryTextValue, DecodesTextTypesOnly) {
    using platform::registry_text_value;
    struct Case {
        std::uint32_t type;
        std::u16string data;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {platform::reg_sz, std::u16string(u"C:\\Games\0\0", 10), "C:\\Games"},
        {platform::reg_expand_sz, u"%ProgramFiles%\\X", "%ProgramFiles%\\X"},
        {platform::reg_multi_sz, std::u16string(u"a\0b\0\0", 5), "a\nb"},
        {platform::reg_sz, u"Ä\U0001F600", "Ä\U0001F600"},
        {platform::reg_sz, std::u16string(1, char16_t(0xD800)) + u"x", "\uFFFDx"},
        {platform::reg_sz, u"x" + std::u16string(1, char16_t(0xDC00)), "x\uFFFD"},
        {4 /* REG_DWORD */, u"ab", std::nullopt},
        {3 /* REG_BINARY */, u"ab", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(registry_text_value(c.type, c.data), c.expected);
}

// The override is listed ahead of the profile's own mods folder, and only if active is exactly
// "true" in lower case, the directory is not blank and the folder exists. Failing any of these, or
// with a settings file that is absent or malformed, the mods folder is still listed if it exists.
TEST(ProfileModsDirs, ReadsActiveOverrideThenModsFolder) {
    struct Case {
        const char* what;
        const char* settings;  // gameSettings.xml; nullptr: no file. "{O}" stands for the override folder
        bool make_override;
        bool make_mods;
        std::vector<std::string> expected;  // "O" the override, "M" the profile's mods folder
    };
    const Case cases[] = {
        {"active override",
         R"(<gameSettings><modsDirectoryOverride active="true" directory="{O}"/></gameSettings>)",
         true,
         true,
         {"O", "M"}},
        {"active in capitals",
         R"(<gameSettings><modsDirectoryOverride active="TRUE" directory="{O}"/></gameSettings>)",
         true,
         true,
         {"M"}},
        {"inactive",
         R"(<gameSettings><modsDirectoryOverride active="false" directory="{O}"/></gameSettings>)",
         true,
         true,
         {"M"}},
        {"blank directory",
         R"(<gameSettings><modsDirectoryOverride active="true" directory="  "/></gameSettings>)",
         true,
         true,
         {"M"}},
        {"override missing",
         R"(<gameSettings><modsDirectoryOverride active="true" directory="{O}"/></gameSettings>)",
         false,
         true,
         {"M"}},
        {"both missing",
         R"(<gameSettings><modsDirectoryOverride active="true" directory="{O}"/></gameSettings>)",
         false,
         false,
         {}},
        {"no settings file", nullptr, true, true, {"M"}},
        {"single-quoted values",
         R"(<gameSettings><modsDirectoryOverride active='true' directory='{O}'/></gameSettings>)",
         true,
         true,
         {"O", "M"}},
        {"first element counts",
         R"(<gameSettings><modsDirectoryOverride active="false" directory="{O}"/><modsDirectoryOverride active="true" directory="{O}"/></gameSettings>)",
         true,
         true,
         {"M"}},
        {"commented-out override is not active",
         R"(<gameSettings><!-- <modsDirectoryOverride active="true" directory="{O}"/> --><modsDirectoryOverride active="false" directory=""/></gameSettings>)",
         true,
         true,
         {"M"}},
        {"malformed file", R"(<gameSettings><modsDirectoryOverride active="true" directory="{O}">)", true, true, {"M"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path profile = dir / "profile";
        make_dir(profile);
        // The ampersand makes the test depend on entity decoding: a reader that took the
        // attribute's raw text would look for "my &amp; mods" and not find the folder.
        const fs::path override_dir = dir / "my & mods";
        if (c.make_override) make_dir(override_dir);
        if (c.make_mods) make_dir(profile / "mods");
        if (c.settings) {
            std::string xml = c.settings;
            // Written as XML: the ampersand of the folder's name is an entity in the file.
            if (auto at = xml.find("{O}"); at != std::string::npos)
                xml.replace(at, 3, (dir.path() / "my &amp; mods").string());
            // A second pass for the case with two override elements. The first replacement has
            // removed the first "{O}", so this find reaches the next one; in the other cases it
            // finds nothing.
            if (auto at = xml.find("{O}"); at != std::string::npos)
                xml.replace(at, 3, (dir.path() / "my &amp; mods").string());
            test::write_bytes(profile / "gameSettings.xml", xml);
        }
        // Known folders are reduced to "O" and "M" so that the cases need no temporary paths.
        // Anything else is kept as its full path, so a mismatch shows what was returned.
        std::vector<std::string> got;
        for (const auto& p : profile_mods_dirs(profile)) {
            if (p == override_dir)
                got.push_back("O");
            else if (p == profile / "mods")
                got.push_back("M");
            else
                got.push_back(str(p));
        }
        EXPECT_EQ(got, c.expected);
    }
}

// Every Windows place the game can be found, each holding a different copy, plus the repeats that
// must collapse, on made-up drive and program folders.
TEST(DetectInstalls, FindsGameFoldersInSearchOrderWithoutRepeats) {
    TempDir dir;
    const fs::path pf86 = dir / "pf86";
    const fs::path pf = dir / "pf";
    const fs::path drive = dir / "D";
    const fs::path steam_root = pf86 / "Steam";
    // A library whose name holds a backslash, written doubled in the file as Steam does.
    const fs::path lib_a = dir / "Lib\\A";
    const std::string fs25 = "Farming Simulator 25";

    const fs::path uninstalled = make_game(dir / "uninstalled");
    const fs::path uninstalled2025 = make_game(dir / "uninstalled2025");
    const fs::path pf86_game = make_game(pf86 / "Farming Simulator 2025");
    const fs::path pf_game = make_game(pf / "Farming Simulator 2025");
    const fs::path root_game = make_game(steam_root / "steamapps" / "common" / fs25);
    const fs::path lib_game = make_game(lib_a / "steamapps" / "common" / fs25);
    const fs::path pf_steam_game = make_game(pf / "Steam" / "steamapps" / "common" / fs25);
    const fs::path drive_steam_game = make_game(drive / "Steam" / "steamapps" / "common" / fs25);
    const fs::path drive_lib_game = make_game(drive / "SteamLibrary" / "steamapps" / "common" / fs25);
    const fs::path epic_pf = make_game(drive / "Program Files" / "Epic Games" / "FarmingSimulator25");
    const fs::path epic = make_game(drive / "Epic Games" / "FarmingSimulator25");
    const fs::path drive_game = make_game(drive / "Farming Simulator 2025");
    // Has the data folder but no install mark. The uninstall entry that points here must therefore
    // add nothing.
    make_dir((dir / "not a game") / "data");

    std::string doubled = lib_a.string();
    // Stepping by two passes both the inserted backslash and the original. For "Lib\A" the find
    // stops at 3, the text becomes "Lib\\A" and the search resumes at 5; a smaller step would meet
    // the same backslash again and never end.
    for (std::size_t at = 0; (at = doubled.find('\\', at)) != std::string::npos; at += 2) doubled.insert(at, "\\");
    test::write_bytes(steam_root / "steamapps" / "libraryfolders.vdf",
                      "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam_root.string() +
                          "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + doubled + "\"\n\t}\n}\n");

    DetectInputs in;
    // The 2025 entry is first here but third in the result, because entries matching "Farming
    // Simulator 25" are taken before those matching "Farming Simulator 2025". The trailing slashes
    // must be cut, or root_game would be listed again when the Steam library is searched.
    in.uninstall_entries = {
        {"Farming Simulator 2025", uninstalled2025.string()},
        {"Farming Simulator 25", uninstalled.string() + "/"},
        {"Farming Simulator 25 (copy)", (dir / "not a game").string()},
        {"Farming Simulator 25 again", root_game.string() + "//"},
    };
    in.program_files_x86 = pf86;
    in.program_files = pf;
    in.drive_roots = {drive};
    // The expected order is uninstall entries, the two Program Files folders, the libraries of the
    // Steam root under pf86, Steam under pf, and then the drive: its Steam folders, its Epic
    // folders and last its own top folder. When a place is added to the search, its rank belongs
    // in this list.
    const DetectedPaths got = detect_installs(in);
    EXPECT_THAT(got.game_dirs, ElementsAre(str(uninstalled), str(root_game), str(uninstalled2025), str(pf86_game),
                                           str(pf_game), str(lib_game), str(pf_steam_game), str(drive_steam_game),
                                           str(drive_lib_game), str(epic_pf), str(epic), str(drive_game)));
    EXPECT_THAT(got.profile_dirs, IsEmpty());
    EXPECT_THAT(got.editor_exes, IsEmpty());
}

TEST(DetectInstalls, FindsProfilesWithTheirModsFoldersInOrder) {
    TempDir dir;
    const fs::path user = dir / "user";
    const fs::path onedrive = dir / "onedrive";
    const fs::path docs = user / "Documents" / "My Games" / "FarmingSimulator2025";
    const fs::path user_onedrive = user / "OneDrive" / "Documents" / "My Games" / "FarmingSimulator2025";
    const fs::path od = onedrive / "Documents" / "My Games" / "FarmingSimulator2025";
    make_dir(docs / "mods");
    // The shared folder lies outside every profile, so it can be found only by reading the
    // settings file.
    make_dir(dir / "shared mods");
    test::write_bytes(docs / "gameSettings.xml",
                      "<?xml version=\"1.0\"?>\n<gameSettings><modsDirectoryOverride active=\"true\" directory=\"" +
                          (dir / "shared mods").string() + "\"/></gameSettings>");
    make_dir(user_onedrive);  // no mods folder: listed, adds no mods folder
    make_dir(od / "mods");

    DetectInputs in;
    // Profiles come in the order Documents, the OneDrive folder inside the user's folder, then the
    // folder named by the OneDrive variable. Mods folders follow that order, with each profile's
    // override before its own mods folder.
    in.env = env_of({{"USERPROFILE", user.string()}, {"OneDrive", onedrive.string()}});
    DetectedPaths got = detect_installs(in);
    EXPECT_THAT(got.profile_dirs, ElementsAre(str(docs), str(user_onedrive), str(od)));
    EXPECT_THAT(got.mods_dirs, ElementsAre(str(dir / "shared mods"), str(docs / "mods"), str(od / "mods")));

    // Without USERPROFILE only OneDrive's Documents is tried; an empty value counts as unset.
    in.env = env_of({{"USERPROFILE", ""}, {"OneDrive", onedrive.string()}});
    got = detect_installs(in);
    EXPECT_THAT(got.profile_dirs, ElementsAre(str(od)));
    EXPECT_THAT(got.mods_dirs, ElementsAre(str(od / "mods")));
}

// Steam on Linux: "~/.steam/steam" links to "~/.local/share/Steam", whose libraries hold the game
// and whose Proton prefixes hold the profile. Found after the Windows places, each once.
TEST(DetectInstalls, FindsSteamOnLinuxAfterWindowsPlaces) {
    TempDir dir;
    const fs::path home = dir / "home";
    const fs::path steam = home / ".local" / "share" / "Steam";
    const fs::path library = dir / "games";
    const std::string fs25 = "Farming Simulator 25";
    // The link's parent folder has to exist before the link can be made.
    make_dir(home / ".steam");
    make_dir(steam / "steamapps");
    VRN_LINK_OR_SKIP(steam, home / ".steam" / "steam");
    const fs::path steam_game = make_game(steam / "steamapps" / "common" / fs25);
    const fs::path lib_game = make_game(library / "steamapps" / "common" / fs25);
    // The same Steam folder can now be reached through the link, by its real path and as library
    // "0" of its own list. It must still give one game folder, spelled by the real path.
    test::write_bytes(steam / "steamapps" / "libraryfolders.vdf", "\"libraryfolders\" { \"0\" { \"path\" \"" +
                                                                      steam.string() + "\" } \"1\" { \"path\" \"" +
                                                                      library.string() + "\" } }");
    const fs::path windows_game = make_game(dir / "pf" / "Farming Simulator 2025");
    const std::string profile_tail = "pfx/drive_c/users/steamuser/Documents/My Games/FarmingSimulator2025";
    const fs::path proton_profile = library / "steamapps" / "compatdata" / "2300320" / profile_tail;
    make_dir(proton_profile / "mods");
    make_dir(steam / "steamapps" / "compatdata" / "228980");  // a prefix of another game
    const fs::path user_profile = dir / "user" / "Documents" / "My Games" / "FarmingSimulator2025";
    make_dir(user_profile);

    DetectInputs in;
    in.home = home;
    in.program_files = dir / "pf";
    in.env = env_of({{"USERPROFILE", (dir / "user").string()}});
    const DetectedPaths got = detect_installs(in);
    EXPECT_THAT(got.game_dirs, ElementsAre(str(windows_game), str(steam_game), str(lib_game)));
    // The profile from USERPROFILE precedes the one in the Proton prefix. It has no mods folder,
    // so the list of mods folders holds just the Proton one.
    EXPECT_THAT(got.profile_dirs, ElementsAre(str(user_profile), str(proton_profile)));
    EXPECT_THAT(got.mods_dirs, ElementsAre(str(proton_profile / "mods")));
}

TEST(DetectInstalls, FindsTestRunnerBesideProgramAndCurrentFolder) {
    TempDir dir;
    const fs::path bin = dir / "app" / "bin";
    make_dir(bin);
    // Three places are accepted below a searched folder: giants/TestRunner/, giants/ and
    // TestRunner/. Within one folder the first of these is listed before the second.
    test::write_bytes(bin / "giants/TestRunner/TestRunner_public.exe", "MZ");
    test::write_bytes(bin / "giants/TestRunner_public.exe", "MZ");
    test::write_bytes(dir / "app" / "TestRunner/TestRunner_public.exe", "MZ");
    make_dir(dir / "app" / "TestRunner" / "giants" / "TestRunner_public.exe");  // a folder, not a file
    // Six levels above the program is beyond the search.
    const fs::path deep = dir / "a" / "b" / "c" / "d" / "e" / "f";
    make_dir(deep);
    test::write_bytes(dir / "TestRunner/TestRunner_public.exe", "MZ");

    DetectInputs in;
    // Program and current folder lead to the same places here, so the four results also show that
    // the second walk adds no repeats. The walk from bin passes app and the temp folder and goes
    // on to the folders above it.
    in.exe_path = bin / "vrn-map-manager";
    in.current_dir = bin;
    // Paths as each system joins them; compared with '/' only.
    const auto slashed_exes = [](const DetectedPaths& found) {
        std::vector<std::string> out;
        for (const std::string& exe : found.testrunner_exes) out.push_back(test::slashed_text(exe));
        return out;
    };
    DetectedPaths got = detect_installs(in);
    EXPECT_THAT(slashed_exes(got), ElementsAre(test::slashed(bin) + "/giants/TestRunner/TestRunner_public.exe",
                                               test::slashed(bin) + "/giants/TestRunner_public.exe",
                                               test::slashed(dir / "app") + "/TestRunner/TestRunner_public.exe",
                                               test::slashed(dir.path()) + "/TestRunner/TestRunner_public.exe"));

    // Five folders from the program's up, three from the current folder's up.
    in.exe_path = deep / "vrn-map-manager";  // f, e, d, c, b: "a" and the temp folder are beyond
    in.current_dir = deep / ".." / "..";
    got = detect_installs(in);
    EXPECT_THAT(got.testrunner_exes, IsEmpty());
    in.current_dir = dir / "a" / "b";  // b, a, temp folder
    got = detect_installs(in);
    EXPECT_THAT(slashed_exes(got), ElementsAre(test::slashed(dir.path()) + "/TestRunner/TestRunner_public.exe"));
}

TEST(DetectInstalls, NothingInstalledGivesEmptyLists) {
    TempDir dir;
    DetectInputs in;
    // The user's folder, home, drive and current folder all exist but hold nothing to find, while
    // the two program folders do not exist. Neither kind may add an entry, and inputs left at
    // their defaults must be accepted as well.
    in.env = env_of({{"USERPROFILE", dir.path().string()}, {"LOCALAPPDATA", dir.path().string()}});
    in.home = dir.path();
    in.program_files = dir / "pf";
    in.program_files_x86 = dir / "pf86";
    in.drive_roots = {dir.path()};
    in.exe_path = dir / "vrn";
    in.current_dir = dir.path();
    EXPECT_EQ(detect_installs(in), DetectedPaths{});
    EXPECT_EQ(detect_installs(DetectInputs{}), DetectedPaths{});
}

// Only the program's version resource counts: the digits of the folder that holds it never do.
TEST(EditorVersion, ReadFromTheProgramOnly) {
    struct Case {
        const char* folder;
        std::optional<PeFileVersion> fixed;  // none: not a PE
        std::vector<std::uint32_t> expected;
    };
    const Case cases[] = {
        {"GIANTS Editor 9.9.9", PeFileVersion{10, 0, 3, 0}, {10, 0, 3}},
        {"plain", PeFileVersion{1, 2, 3, 4}, {1, 2, 3, 4}},
        {"bin2", PeFileVersion{10, 0, 3, 0}, {10, 0, 3}},
        {"GIANTS Editor 9.0.1", PeFileVersion{0, 0, 0, 0}, {}},
        {"GIANTS_Editor_10.0.2_64-bit", std::nullopt, {}},
        {"bin2", std::nullopt, {}},
        {"x64", std::nullopt, {}},
        {"v1", PeFileVersion{10, 0, 0, 0}, {10, 0, 0}},
        {"v2", PeFileVersion{1, 0, 0, 1}, {1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        TempDir dir;
        const fs::path exe = dir / c.folder / "editor.exe";
        if (c.fixed)
            write_editor(exe, *c.fixed);
        else
            test::write_bytes(exe, "not an executable");
        EXPECT_EQ(editor_version(exe), c.expected);
    }
    EXPECT_EQ(editor_version(fs::path("editor.exe")), EditorVersion{});
}

// Letters and punctuation end a run, and leading zeros do not count, so "007a" reads as 7.
TEST(EditorParseVersionDigits, SkipsRunsThatAreNotAsciiNumbers) {
    EXPECT_EQ(editor_parse_version_digits("10.0.3"), (std::vector<std::uint32_t>{10, 0, 3}));
    EXPECT_EQ(editor_parse_version_digits("007a"), (std::vector<std::uint32_t>{7}));
    // A run of digits mixing in Arabic-Indic digits is one run and reads as no number.
    EXPECT_EQ(editor_parse_version_digits("1\u0662"
                                          "3 4"),
              (std::vector<std::uint32_t>{4}));
    // 4294967296 is one more than a 32-bit unsigned number can hold. The run is skipped whole
    // instead of wrapping to 0, and reading goes on with the 5.
    EXPECT_EQ(editor_parse_version_digits("4294967296 5"), (std::vector<std::uint32_t>{5}));
}

// The members are initialised in the order written, so dir has to stay first: the other three
// paths are built from it. They are only names until a test writes something below them.
struct EditorTree {
    TempDir dir;
    fs::path pf = dir / "pf";
    fs::path pf86 = dir / "pf86";
    fs::path local = dir / "local";

    // Builds a new set of inputs on each call, so a test can add uninstall entries to its own copy
    // without changing the tree's defaults.
    DetectInputs inputs() const {
        DetectInputs in;
        in.program_files = pf;
        in.program_files_x86 = pf86;
        in.env = env_of({{"LOCALAPPDATA", local.string()}});
        return in;
    }
    // The editor search finds this file through LOCALAPPDATA, so the folder must match the value
    // given in inputs().
    void write_package_registry(const std::string& body) const {
        test::write_bytes(local / "GIANTSPackageRegistry" / "giantsPackageRegistry_v1.xml", body);
    }
};

TEST(DetectEditors, RegistryThenInstallFoldersOnceEach) {
    EditorTree t;
    // The editors cover the accepted layouts: editor.exe directly in its folder or in an x64
    // folder below it, with any folder name under "GIANTS Software". The plain file among those
    // folders must not disturb the scan.
    const fs::path a = write_editor(t.pf / "GIANTS Software" / "GIANTS Editor 10.0.3" / "editor.exe", {10, 0, 3, 0});
    const fs::path b =
        write_editor(t.pf / "GIANTS Software" / "GIANTS Editor 9.0.6" / "x64" / "editor.exe", {9, 0, 6, 0});
    const fs::path c = write_editor(t.pf86 / "GIANTS Software" / "Old" / "editor.exe", {8, 0, 0, 0});
    const fs::path d = write_editor(t.dir / "custom" / "editor.exe", {10, 0, 3, 0});
    test::write_bytes(t.pf / "GIANTS Software" / "readme.txt", "not a folder");
    // Forward slashes with a doubled pair, a missing file, and an editor also under Program Files.
    std::string doubled = t.dir.path().string() + "//custom/editor.exe";
    // Registry paths come first, in file order: d, then the missing file, which is skipped, then
    // a. The later folder scan meets a again and must not repeat it, and b is reachable both by
    // its uninstall entry and by the scan.
    t.write_package_registry("<registry><editor version=\"10\" path=\"" + doubled + "\"/><editor path=\"" +
                             (t.dir / "gone" / "editor.exe").string() + "\"/><editor path=\"" + a.string() +
                             "\"/></registry>");
    DetectInputs in = t.inputs();
    in.uninstall_entries = {{"GIANTS Editor 9", (t.pf / "GIANTS Software" / "GIANTS Editor 9.0.6").string()},
                            {"Something Else", (t.dir / "custom").string()}};
    // Path comparison treats a doubled slash as one separator. The text comparison further down
    // does not, so it also requires the registry path to have been cleaned. There d and a are both
    // 10.0.3, and d wins by being listed earlier.
    EXPECT_THAT(detect_editors(in), ElementsAre(d, a, b, c));

    // The newest one is the detected candidate; an equal version keeps the earlier.
    EXPECT_THAT(detect_installs(in).editor_exes, ElementsAre(str(d)));
}

TEST(DetectEditors, EmptyInstallLocationDoesNotMeanCurrentFolder) {
    EditorTree t;
    write_editor(t.dir / "editor.exe", {10, 0, 0, 0});
    DetectInputs in = t.inputs();
    // The quoted empty location is cleaned to an empty path. Joined with "editor.exe" it would
    // name a file relative to the current folder, which is why an editor is placed there.
    in.uninstall_entries = {{"GIANTS Editor", "\"\""}};
    ScopedCwd cwd(t.dir.path());
    EXPECT_THAT(detect_editors(in), IsEmpty());
}

TEST(ResolveEditorExe, NewestWinsConfiguredWinsTie) {
    EditorTree t;
    const fs::path old_cfg = write_editor(t.dir / "cfg9" / "editor.exe", {9, 0, 6, 0});
    const fs::path same_cfg = write_editor(t.dir / "cfg10" / "editor.exe", {10, 0, 3, 0});
    const fs::path detected = write_editor(t.pf / "GIANTS Software" / "E10" / "editor.exe", {10, 0, 3, 0});
    // Exists under the right kind of name but is a folder, so as a configured path it must be
    // passed over like a missing file.
    make_dir(t.dir / "folder.exe");
    struct Case {
        std::string configured;
        fs::path expected;
    };
    // Configured 9.0.6 loses to the detected 10.0.3, while a configured 10.0.3 ties and is kept,
    // after the blanks around its path are trimmed. A blank, missing or folder path leaves the
    // detected editor as the answer.
    const Case cases[] = {
        {old_cfg.string(), detected},
        {"  " + same_cfg.string() + "\t", same_cfg},
        {"   ", detected},
        {(t.dir / "folder.exe").string(), detected},
        {(t.dir / "missing.exe").string(), detected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured);
        EXPECT_EQ(resolve_editor_exe(c.configured, t.inputs()), c.expected);
    }

    // With nothing detected, a blank setting gives nullopt, but a configured editor that exists is
    // returned however old it is. old_cfg belongs to the first tree, which is still alive here.
    EditorTree empty;
    EXPECT_THAT(detect_editors(empty.inputs()), IsEmpty());
    EXPECT_EQ(resolve_editor_exe("", empty.inputs()), std::nullopt);
    EXPECT_EQ(resolve_editor_exe(old_cfg.string(), empty.inputs()), old_cfg);
}

}  // namespace
}  // namespace vrn
