#pragma once
// The records a TestRunner result file is read into: the run's outcome, one entry per test it ran,
// its issues grouped per test and issue code, and the facts about the map's files that the fixes
// act on. The reader builds them in one go; nobody changes them afterwards.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/keyindex.hpp"

namespace vrn {

// Issues kept per group; the group's total counts every one.
inline constexpr std::size_t kTestGroupItemLimit = 400;

struct TestGroupItem {
    std::string file;  // map-relative where it could be made so, else as reported; may be empty
    std::string text;  // the issue's details on one line
    bool operator==(const TestGroupItem&) const = default;
};

// The issues of one issue code found by one test.
struct TestGroup {
    std::string group;  // the test's name
    std::string kind;   // the issue code
    std::string title;
    std::string help;
    std::vector<TestGroupItem> items;  // the first kTestGroupItemLimit issues, in the order found
    std::string_view severity;         // "error", "warning" or "info"
    std::optional<std::string_view> fix;
    std::uint64_t total = 0;  // every issue of the group, those beyond the kept items included
};

struct TestCaseResult {
    std::string name;
    std::vector<std::string> notes;  // distinct, trimmed, never empty
    bool passed = true;
    bool operator==(const TestCaseResult&) const = default;
};

// Where the TestRunner says it found the map, lower-cased: its test data path with "/" separators
// and no trailing "/", and the map's folder or zip name without ".zip". Either may be empty.
struct TestDataContext {
    std::string path;
    std::string name;
};

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

// What the TestRunner says about one file; the file is compared ignoring ASCII case.
struct FileFacts {
    std::string file;
    std::optional<std::string> required_format;
    std::optional<std::uint32_t> texture_limit;
    std::optional<std::uint32_t> icon_mipmaps;
    std::optional<PixelSize> icon_resolution;
    bool invalid_compression = false;
    bool excess_channels = false;
    bool missing_mipmaps = false;
    bool not_power_of_two = false;
    bool operator==(const FileFacts&) const = default;
};

struct InvalidPhysicsNode {
    std::string file;
    std::vector<std::int64_t> node_path;
    std::string node;
    bool operator==(const InvalidPhysicsNode&) const = default;
};

struct ClipDistanceNode {
    std::string file;
    std::string node;
    bool light = false;
    bool operator==(const ClipDistanceNode&) const = default;
};

struct UnusedCustommap {
    std::string file;
    std::string material;
    std::string custommap;
    std::string variation;
    bool operator==(const UnusedCustommap&) const = default;
};

using FilePair = std::pair<std::string, std::string>;

// Finds the entries of the facts' lists by file while the result is read, so that reading a
// result of many issues stays linear in them.
struct IssueFactsIndex {
    KeyIndex files;
    KeyIndex missing_file_refs;
    KeyIndex parse_error_i3ds;
    KeyIndex editor_error_i3ds;
    KeyIndex resave_i3ds;
    KeyIndex raw_textures;
    KeyIndex undefined_file_ids;
    KeyIndex undefined_file_ids_as_written{KeyCase::Kept};
};

// What the fixes need from the issues. Each list starts empty, each optional value absent.
struct IssueFacts {
    std::optional<std::uint64_t> max_directory_depth;
    std::vector<std::string> unused_files;
    std::vector<std::string> obsolete_files;
    std::vector<std::vector<std::string>> duplicate_sets;
    std::vector<FilePair> basegame_copies;  // (map file, game file under "$data/")
    std::vector<InvalidPhysicsNode> invalid_physics;
    std::vector<ClipDistanceNode> clip_distances;
    std::vector<std::string> deep_folders;
    std::vector<std::string> extra_descriptors;
    std::vector<FileFacts> files;
    std::vector<std::string> missing_file_refs;
    std::vector<std::string> parse_error_i3ds;
    std::vector<std::string> editor_error_i3ds;
    std::vector<UnusedCustommap> unused_custommaps;
    std::vector<FilePair> missing_elements;  // (file, element)
    std::vector<std::string> raw_textures;
    std::vector<std::string> resave_i3ds;
    std::vector<FilePair> store_icons;                                            // (file, icon)
    std::vector<FilePair> empty_material_ids;                                     // (file, node)
    std::vector<std::pair<std::string, std::uint64_t>> lights_outside_component;  // (file, index)
    std::vector<FilePair> collision_issues;                                       // (file, text)
    std::vector<std::string> undefined_file_ids;
    std::optional<std::string> desc_version_max;
    std::optional<std::uint32_t> overview_mipmaps;
    std::optional<std::uint32_t> preview_mipmaps;
    std::optional<PixelSize> overview_resolution;
    std::optional<PixelSize> preview_resolution;
    std::optional<std::chrono::system_clock::time_point> result_time;  // set by whoever read the file
    bool placeables_missing_bought_flag = false;
    IssueFactsIndex index;
};

struct TestResult {
    IssueFacts facts;
    std::string outcome;  // the run's "testrunOutcome"; empty when absent
    std::vector<TestCaseResult> groups;
    std::vector<TestGroup> findings;  // errors, then warnings, then the rest
};

// The JSON forms sent to the front end; the facts are never sent.
void to_json(nlohmann::ordered_json& json, const TestGroupItem& item);
// An item as the findings card sends it back: {file, text}.
Status decode_json(const nlohmann::ordered_json& json, TestGroupItem& item);
void to_json(nlohmann::ordered_json& json, const TestGroup& group);
void to_json(nlohmann::ordered_json& json, const TestCaseResult& test);
void to_json(nlohmann::ordered_json& json, const TestResult& result);

}  // namespace vrn
