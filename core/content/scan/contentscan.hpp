#pragma once
// What the content tabs receive about one map of the library: its scanned items as list entries,
// its crop layer, the library's packs and which of the map's items the library already holds.
// Reading a map's content writes nothing, neither to the map nor to the library.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/content/scan/croprows.hpp"
#include "core/content/listentries.hpp"
#include "core/content/packs/list.hpp"
#include "core/content/records.hpp"
#include "core/store/mapcontext.hpp"

namespace vrn {

struct ContentScan {
    std::string pack_id;               // the id the map's content is, or would be, saved under
    std::vector<CropRow> crops;        // the crop layer, in the layer's order
    std::vector<ListEntry> items;      // the scanned items, in the scan's order
    std::vector<std::string> known;    // keys of scanned items that some pack holds as an item
    std::optional<std::string> saved;  // `created` of the pack saved under pack_id
    std::uint64_t unsaved = 0;         // scanned items that pack holds neither as item nor as skipped
    std::vector<std::string> skipped;  // that pack's skipped keys
    std::vector<PackSummary> packs;    // every pack of the library
    std::string library_dir;
    bool operator==(const ContentScan&) const = default;
};

// The scanned pack and what the front end is answered about it: the content-save command stores
// the pack, the content scan command drops it.
struct CollectedContent {
    Pack pack;
    ContentScan scan;
};

// Locates the map's files, scans its content, lists the library and the crop layer. Fails with the
// first failing step's text: the map's files cannot be located, the scan must stop, the data
// folder is unknown, or the map i3d cannot be read for the crop rows. A library folder that does
// not exist is an empty library.
Result<CollectedContent> collect_map_content(const MapContext& ctx);

// The answer from its parts: the scanned pack compared with the library's packs by exact key.
ContentScan content_scan_of(const Pack& scanned, std::vector<CropRow> crops, std::vector<PackSummary> packs,
                            std::string library_dir);

// The id this copy of a map saves its content under: `base` (from the mod's name) while no pack
// of that id was saved from another path; a copy elsewhere (the zip beside its folder) takes the
// id its own earlier save took, else the first free "<base>_2", "<base>_3", ..., so that copies
// are told apart by their path, as the library list tells them. `source` is the scanned pack's.
std::string pack_id_of_copy(std::string_view base, std::string_view source, const std::vector<PackSummary>& packs);

// Every field under its own name, in field order, absent values as null.
void to_json(nlohmann::ordered_json& json, const ContentScan& scan);

}  // namespace vrn
