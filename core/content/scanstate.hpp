#pragma once
// What the steps of one content scan hand on to each other, besides the ScanContext: the loaded
// lists, the map's store entries, the name sets and the links that later steps read. Plain values
// that live for one scan.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/content/records.hpp"
#include "core/content/scancontext.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/layers/foliage.hpp"

namespace vrn {

// Fill-type, crop and other upper-case names, compared byte for byte.
using NameSet = std::unordered_set<std::string>;

// A list of the map as read and parsed; the tree's offsets are into `doc.text`.
struct LoadedList {
    ListDoc doc;
    XmlDocument tree;
};

// The map XML as the scan reads it once: its map-relative name, text and tree.
struct MapXml {
    std::string name;
    std::string text;
    XmlDocument tree;
};

// One store item the map declares. `key` is the map-relative path of its XML, canonical and
// lower-cased (a lookup key, not a path to open); `xml` the exact source text of its element.
struct StoreEntry {
    std::string key;
    std::string xml;
    bool operator==(const StoreEntry&) const = default;
};
using StoreEntries = std::vector<StoreEntry>;

// A fill item whose fill type names one of the map's store items as its pallet.
struct ClaimedPallet {
    std::string fill_key;
    std::string store_key;
    bool operator==(const ClaimedPallet&) const = default;
};

// The fill types list and the lists that only add edits to the scan's items; each absent when
// the map has none (the optional three also when they are malformed).
struct FillDocs {
    std::optional<LoadedList> fill;
    std::optional<LoadedList> height;
    std::optional<LoadedList> spray;
    std::optional<LoadedList> damage;
};

// The map's foliage layers and the map-relative folder of its i3d.
struct FoliageSetup {
    MapInfo layers;
    std::string i3d_folder;
};

// The fruit types list and the two sets the crop step starts empty.
struct CropSetup {
    std::optional<LoadedList> fruit;
    NameSet converter_names;
    NameSet crop_fills;
};

// What a vehicle item handles, for the links between vehicles, crops and fill types.
struct VehicleLink {
    std::string key;
    std::vector<std::string> fruit_types;
    std::vector<std::string> fill_types;
    std::vector<std::string> fruit_categories;
    std::vector<std::string> fill_categories;
    bool operator==(const VehicleLink&) const = default;
};

// Store items turned into items: store entry key -> item key, and the vehicles' links.
struct StoreItemsResult {
    std::unordered_map<std::string, std::string> vehicle_files;
    std::vector<VehicleLink> vehicle_links;
};

// The map's texts (language -> name -> text) and the names the items use.
struct ScanTexts {
    PackTexts texts;
    std::set<std::string> used;
};

// The first child element whose name is exactly `name` as written (prefix included).
inline XmlNode first_child_named(const XmlNode& parent, std::string_view name) {
    for (XmlNode child : parent.child_elements()) {
        if (child.qname() == name) return child;
    }
    return {};
}

}  // namespace vrn
