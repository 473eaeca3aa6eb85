#pragma once
// Read-only map facts from the scene and the map's references: the local transform of an i3d
// node, the terrain's height field and the height at a world position, and where a file
// reference written in a map file points (the map, another mod, or the game's data).

#include <array>
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

struct MapFiles;  // core/mapfiles.hpp

// Every element of a document in document order, the root first, found as the walk goes: a
// scene of millions of elements is walked without a list of them beside its tree.
class ElementsInOrder {
public:
    class iterator {
    public:
        using value_type = XmlNode;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::forward_iterator_tag;

        iterator() = default;
        iterator(const XmlDocument* doc, std::uint32_t id, std::uint32_t stop) : doc_(doc), id_(id), stop_(stop) {}
        XmlNode operator*() const { return doc_->node(id_); }
        iterator& operator++() {
            do ++id_;
            while (id_ < stop_ && !doc_->node(id_).is_element());
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const iterator& o) const { return id_ == o.id_; }

    private:
        const XmlDocument* doc_ = nullptr;
        std::uint32_t id_ = 0;
        std::uint32_t stop_ = 0;
    };

    explicit ElementsInOrder(const XmlDocument& doc)
        : doc_(&doc), first_(doc.root() ? doc.root_id : 0), stop_(doc.root() ? doc.root().subtree_end() : 0) {}
    iterator begin() const { return {doc_, first_, stop_}; }
    iterator end() const { return {doc_, stop_, stop_}; }

private:
    const XmlDocument* doc_;
    std::uint32_t first_;
    std::uint32_t stop_;
};

// Every element of the document in document order, the root first. The document must outlive
// the range.
inline ElementsInOrder elements_in_order(const XmlDocument& doc) { return ElementsInOrder(doc); }
// The first element of that local name in document order (the root included), or an empty node.
XmlNode first_element_named(const XmlDocument& doc, std::string_view name);

// Local transform of a node: three rows of four, rotation times scale in the first three
// columns, the translation in the fourth. A point p of the node maps to M * (p, 1).
struct NodeMatrix {
    std::array<double, 12> m{};
    double at(int row, int col) const { return m[static_cast<std::size_t>(row * 4 + col)]; }
};

using Vec3 = std::array<double, 3>;

// Three numbers split at white space; a missing or unreadable piece keeps the default.
Vec3 parse_vec3(std::optional<std::string_view> text, const Vec3& fallback);

// From "translation", "rotation" (degrees, R = Rz * Ry * Rx) and "scale".
NodeMatrix node_local_matrix(const XmlNode& node);

// Where a reference points: a path (none when it cannot be placed) and a source label:
// "map", "game", "mod <name>" or empty for an empty reference.
struct ResolvedFile {
    std::optional<std::filesystem::path> path;
    std::string source;
    bool operator==(const ResolvedFile&) const = default;
};

ResolvedFile resolve_map_file(const MapFiles& files, std::span<const std::filesystem::path> mods_dirs,
                              std::string_view own_mod_name, std::string_view reference);

// The text of a "$moddir$<mod>/<entry>" file from <mod>.zip of the first mods folder that holds
// one; none when it cannot be read (entries above 4 MiB are not read).
std::optional<std::string> open_mod_file(std::span<const std::filesystem::path> mods_dirs, std::string_view reference);

// The path when it is a file, else the path with each alternative extension in turn.
std::optional<std::filesystem::path> existing_file_entry(const std::filesystem::path& path,
                                                         std::span<const std::string_view> alternatives);

struct TerrainInfo {
    std::vector<std::uint16_t> heights;  // x + width * z
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double units_per_pixel = 1;
    double height_scale = 255;
};

Result<TerrainInfo> read_terrain_info(const MapFiles& files);

// Any picture the decoders know (PNG of any depth, JPEG) as 16-bit grey samples.
Result<TerrainInfo> decode_height_picture(std::string_view bytes);

// World height at (x, z), the origin at the terrain's centre; bilinear, clamped to the edges.
double terrain_height_at(const TerrainInfo& info, double x, double z);

}  // namespace vrn
