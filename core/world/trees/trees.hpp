#pragma once
// The trees a map places and how far they are drawn: the placed-tree reader of one i3d file, the
// collection over every i3d of the map that can hold trees, the rows of tree kinds and groups,
// and the scan that answers them. Nothing here writes a file (trees_apply.hpp changes them).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/files.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

enum class TreeKindType : std::uint8_t { Reference, Embedded, Shape };
enum class TreeSource : std::uint8_t { Game, Map, Builtin, Unread };
enum class NodeRole : std::uint8_t { Physical, Lod, Other };

std::string_view tree_kind_type_name(TreeKindType type);
std::string_view tree_source_name(TreeSource source);
std::string_view node_role_name(NodeRole role);

// Distances beyond this many metres count as drawn too far.
inline constexpr std::uint32_t clip_warn_at = 1000;
// The range of a distance a user may write.
inline constexpr std::uint32_t clip_min = 20;
inline constexpr std::uint32_t clip_max = 1000000;
inline constexpr std::string_view clip_range_text = "A clip distance has to be between {} and {} metres.";
// The label separator: a blank, U+203A, a blank.
inline constexpr std::string_view label_separator = " \u203A ";

// One element below a tree's root node.
struct TreeNode {
    std::optional<double> clip;
    std::optional<double> inherited;  // smallest own clip of its ancestors within its part
    std::string label;
    std::uint64_t position = 0;
    bool is_part = false;
    NodeRole role = NodeRole::Lod;
    std::string tag;  // the element's name as written, to check the position before an edit
};

// A referenced i3d file recognised as a tree; shared by every tree placed from it.
struct TreeFile {
    std::optional<double> clip;  // the root node's
    std::string name;
    std::string path;  // map-relative inside the mod folder, else the reference with '/'
    std::vector<TreeNode> tree_nodes;
    std::optional<std::string> lod_distance;
    bool in_mod = false;
};

// The nodes of a tree built into the i3d.
struct OwnTreeNodes {
    std::vector<TreeNode> tree_nodes;
    std::optional<std::string> lod_distance;
};

using TreeNodes = std::variant<std::monostate, OwnTreeNodes, std::shared_ptr<const TreeFile>>;

struct PlacedTree {
    std::optional<double> clip;
    std::optional<double> above;
    std::string file;
    std::string id;
    std::string name;
    TreeNodes nodes;
    std::vector<std::uint32_t> groups;  // outermost first
    std::uint64_t position = 0;
    TreeKindType kind = TreeKindType::Reference;
    TreeSource source = TreeSource::Builtin;
};

// An element with element children and a clip of its own: nothing below it is drawn farther.
struct TreeGroup {
    std::string file;
    std::string name;
    std::string path;
    std::uint64_t position = 0;
    double clip = 0;
    std::string tag;
};

std::string tree_group_id(const TreeGroup& group);

struct TreeCollection {
    std::vector<PlacedTree> trees;
    std::vector<TreeGroup> groups;
    std::vector<std::string> files;
    std::vector<std::string> unread;
    // The texts of the files read, by map-relative path, when the caller asked to keep them (an
    // apply edits them without reading them again).
    std::map<std::string, std::shared_ptr<const TextDoc>> texts;
};

// ---- reading ----

// The node's clipDistance when it reads as a number greater than 0 and finite.
std::optional<double> node_clip(const XmlNode& element);
bool is_split_shape(const XmlNode& element);
bool is_tree_node(const XmlNode& element);
std::vector<TreeNode> tree_parts(const XmlNode& tree);
// The last path component without a trailing ".i3d" or ".I3D".
std::string tree_file_name(std::string_view text);
// fileId -> filename of the root's Files/File elements.
std::vector<std::pair<std::string, std::string>> file_id_map(const XmlDocument& doc);
std::optional<std::string_view> file_id_lookup(const std::vector<std::pair<std::string, std::string>>& ids,
                                               std::string_view id);
// The first element child of the root named Scene.
XmlNode find_scene(const XmlDocument& doc);
// The name of a node: its name attribute, else its tag name.
std::string_view node_name(const XmlNode& element);
// Whether the whole name is a tree's growth-stage mesh; the stage name when it is.
std::optional<std::string> stage_name(std::string_view name);
// A path compared component by component, either separator counting.
std::string path_key(const std::filesystem::path& path);

// Every i3d of the map that can hold trees, each read once; fails only when the map i3d fails.
Result<TreeCollection> collect_placed_trees(const MapFiles& files, bool keep_texts = false);

// ---- rows ----

// [whole metres or none, count], largest count first, none first among equal counts.
using ClipCount = std::pair<std::optional<std::uint32_t>, std::uint64_t>;

std::uint32_t round_clip(double value);

// No limit (none) is farther than any distance.
bool farther_clip(std::optional<std::uint32_t> a, std::optional<std::uint32_t> b);

// The values counted, ordered as ClipCount says.
std::vector<ClipCount> clip_histogram(const std::vector<std::optional<std::uint32_t>>& values);

struct TreeKindPart {
    std::string name;
    NodeRole role = NodeRole::Lod;
    std::vector<ClipCount> values;
    std::vector<ClipCount> drawn;
};

struct OverNode {
    std::string node;
    std::optional<std::uint32_t> clip;
    std::uint64_t count = 0;
};

struct TreeCan {
    bool tree = true;
    bool lods = false;
    bool physical = false;
};

struct TreeKind {
    std::string id;
    std::string name;
    TreeKindType kind = TreeKindType::Reference;
    TreeSource source = TreeSource::Builtin;
    std::optional<std::string> file;
    std::uint64_t count = 0;
    std::vector<std::pair<std::string, std::uint64_t>> placed_in;
    std::optional<std::string> lod_distance;
    std::optional<std::uint32_t> switch_at;
    std::vector<ClipCount> placed;
    std::optional<std::uint32_t> root;
    std::optional<std::uint32_t> above;
    std::vector<TreeKindPart> parts;
    std::vector<ClipCount> drawn;
    std::vector<OverNode> over;
    std::uint64_t over_count = 0;
    std::uint64_t unset = 0;
    TreeCan can;
    std::vector<std::string> groups;
};

struct TreeGroupRow {
    std::string id;
    std::string name;
    std::string path;
    std::string file;
    std::uint32_t clip = 0;
    std::uint64_t count = 0;
    std::vector<std::pair<std::string, std::uint64_t>> kinds;
    std::uint64_t limits = 0;
};

struct TreeClipScan {
    std::vector<TreeKind> trees;
    std::uint64_t total = 0;
    std::vector<std::string> files;
    std::vector<std::string> unread;
    std::uint64_t over = 0;
    std::uint64_t unset = 0;
    std::vector<TreeGroupRow> groups;
    std::uint32_t warn_at = clip_warn_at;
};

// The terms the rows and the apply share.
std::optional<double> tree_cap(const PlacedTree& tree);
std::optional<double> node_drawn(const TreeNode& node, const PlacedTree& tree);
const std::vector<TreeNode>* placed_tree_nodes(const PlacedTree& tree);
const TreeFile* placed_tree_file(const PlacedTree& tree);

TreeKind build_tree_kind(std::string_view id, const std::vector<const PlacedTree*>& trees,
                         const std::vector<TreeGroup>& groups);
std::optional<TreeGroupRow> build_group_row(const TreeGroup& group, std::uint32_t index,
                                            const std::vector<const PlacedTree*>& trees,
                                            const std::vector<TreeGroup>& groups);

Result<TreeClipScan> scan_tree_clips(const MapFiles& files);

}  // namespace vrn
