/*
 * Turns a map's data layer into what a viewer shows: it names the bit fields of the stored values
 * from the map's own XML files, then draws one field as a PNG data URL with a legend and a hover
 * grid. In render_layer_picture the file is found, its values come from a shared form or a decode,
 * layer_fields supplies the names, and picture_from_view takes both. Counting has to come first
 * there, because the Legend is built from the counts, and the PNG and the grid both look their
 * pixels up in that Legend. The to_json functions then write the results for the page.
 */
#include "core/layers/layerview.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>
#include <cmath>
#include <cstring>
#include <set>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/picture/image.hpp"
#include "core/formats/picture/pngbands.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/layers/datalayers.hpp"
#include "core/layers/foliage.hpp"
#include "core/layers/layerread.hpp"
#include "core/layers/paint/valuesform.hpp"
#include "core/map/farmland.hpp"
#include "core/map/map_layers.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// What the views of a layer say to the user: the names of a picture's fields and legend entries.
constexpr struct {
    std::string_view value = "Value";
    std::string_view all_channels = "All channels";
    std::string_view soil_type = "Soil type";
    // The position in this array is the stored value: soil_fields offers entry 0 as value 0, entry
    // 1 as value 1 and so on, so reordering it would relabel the soils.
    std::array<std::string_view, 4> soil_types = {"Loamy Sand", "Sandy Loam", "Loam", "Silty Clay"};
    std::string_view cover_channel = "Cover channel";
    std::string_view foliage_type = "Foliage type";
    std::string_view growth_state = "Growth state";
    // A format string for fmt::format, which gets one argument here, the foliage's name; the
    // farmland text below takes the id in the same way. A second placeholder would have no
    // argument to fill it.
    std::string_view state_of = "State of {}";
    std::string_view unnamed_foliage = "foliage";
    std::string_view set_value = "set";
    std::string_view other_values = "other values";
    std::string_view farmland = "Farmland {}";
} layerview_texts;

}  // namespace

// Gives four-byte values whatever width the decoder used. The decoded layer is moved into
// values_of, which lets the decoded buffers go once they are widened.
Result<LayerValues> read_layer_values(const MapFiles& files, const fs::path& converter, std::string_view layer_path,
                                      const fs::path& work_dir) {
    auto layer = read_layer(files, converter, layer_path, work_dir);
    if (!layer) return fail(std::move(layer.error()));
    return values_of(std::move(*layer));
}

// ---- colours and fields ----

std::array<std::uint8_t, 3> color(std::uint32_t value) {
    // Value 1 skips the computed hue and has a fixed green of its own.
    if (value == 1) return {160, 194, 19};
    // Each value turns the hue 137.508 degrees further round the wheel, so consecutive values land
    // far apart: 2 gives about 275.0 and 3 gives 52.5. The colour depends on the value alone, so a
    // value looks the same in every layer and field.
    const float hue = std::fmod(static_cast<float>(value) * 137.508f, 360.0f);
    // Even and odd values also differ in lightness, which helps to tell apart hues that happen to
    // fall close together.
    const float l = value % 2 == 0 ? 0.58f : 0.68f;
    // From here on this is the usual HSL to RGB conversion with saturation 0.72: c is the
    // strongest channel, x the second, and m is added to all three. For value 2, h is 4.58, c
    // 0.605, x 0.353 and m 0.278, so case 4 yields {160, 70, 225}.
    const float c = (1.0f - std::fabs(2.0f * l - 1.0f)) * 0.72f;
    const float h = hue / 60.0f;
    const float x = c * (1.0f - std::fabs(std::fmod(h, 2.0f) - 1.0f));
    const float m = l - c / 2.0f;
    float r = 0, g = 0, b = 0;
    switch (static_cast<int>(h)) {
        case 0: r = c, g = x; break;
        case 1: r = x, g = c; break;
        case 2: g = c, b = x; break;
        case 3: g = x, b = c; break;
        case 4: r = x, b = c; break;
        default: r = c, b = x; break;
    }
    auto channel = [m](float v) {
        const float scaled = (v + m) * 255.0f;
        return static_cast<std::uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
    };
    return {channel(r), channel(g), channel(b)};
}

namespace {

// A field that spans all the layer's channels from bit 0. The `whole` mark matters later:
// with_farmland_names gives names only to a field that carries it.
LayerField whole_field(std::string_view name, std::uint32_t bits) {
    LayerField f;
    f.name = name;
    f.bits = bits;
    f.whole = true;
    return f;
}

// Ends every field list in one of three ways: an empty list gets one whole field, a single field
// stays alone, and two or more get a whole field after them. The whole field goes last so that
// choose_field tries the named parts first.
std::vector<LayerField> finish_fields(std::vector<LayerField> list, std::uint32_t channels) {
    if (list.empty()) {
        list.push_back(whole_field(layerview_texts.value, channels));
    } else if (list.size() >= 2) {
        // A count of 32 is also what callers pass when the channel count is not given, so such a
        // field gets the neutral name instead of claiming to show all channels.
        list.push_back(whole_field(channels <= 31 ? layerview_texts.all_channels : layerview_texts.value, channels));
    }
    return list;
}

// Splits a soil map into the soil type in the two lowest bits and the cover in the bits above.
// With 3 channels the list is soil type (2 bits), cover (shift 2, 1 bit) and all channels (3
// bits); with 2 it is the soil type alone.
std::vector<LayerField> soil_fields(std::uint32_t channels) {
    LayerField soil;
    soil.name = layerview_texts.soil_type;
    for (std::uint32_t v = 0; v < layerview_texts.soil_types.size(); ++v)
        soil.options.emplace_back(v, layerview_texts.soil_types[v]);
    soil.bits = std::min<std::uint32_t>(channels, 2);
    // Value 0 is a real soil here, the first of the names, so its pixels must be counted and drawn
    // instead of being taken as empty.
    soil.zero = true;
    std::vector<LayerField> list{soil};
    // With 32 channels, which may only mean that the count is unknown, no cover field is offered,
    // as its width would be made up.
    if (channels >= 3 && channels <= 31) {
        LayerField cover;
        cover.name = layerview_texts.cover_channel;
        cover.shift = 2;
        cover.bits = channels - 2;
        list.push_back(cover);
    }
    return finish_fields(std::move(list), channels);
}

// Trimmed decimal u32 with an optional leading '+'.
std::optional<std::uint32_t> parse_u32_text(std::optional<std::string_view> text) {
    return text ? read_game_u32(*text) : std::nullopt;
}

// Whether a soilMap element directly under precisionFarming in map.xml names this layer. `key`
// must already come from layer_path_key, since the file name is trimmed and normalised the same
// way before the comparison. An unreadable or malformed map.xml counts as no.
bool map_xml_names_soil_map(const MapFiles& files, std::string_view key) {
    auto text = read_text(files.map_xml);
    if (!text) return false;
    auto doc = parse_xml(*text, "map.xml");
    if (!doc) return false;
    const XmlNode root = doc->root();
    if (!root) return false;
    for (XmlNode node : root.descendants()) {
        if (!node.is_element() || node.name() != "soilMap") continue;
        const XmlNode parent = node.parent();
        if (!parent || parent.name() != "precisionFarming") continue;
        const auto filename = node.attribute("filename");
        if (filename && layer_path_key(trim_white_space(*filename)) == key) return true;
    }
    return false;
}

// A layer of one foliage names its states in the foliage's own definition: "state 1" reads as the
// game's name for it.
void name_states(const MapFiles& files, const XmlNode& layer, const I3dFileTable& table, LayerField& field) {
    // Only the first FoliageType is used, and the loop ends with it even when its definition can't
    // be looked up; the field then keeps plain numbers.
    for (XmlNode type : layer.child_elements()) {
        if (type.name() != "FoliageType") continue;
        const auto id = type.attribute("foliageXmlId");
        const auto file = id ? table.find(*id) : table.end();
        if (file == table.end()) return;
        const std::vector<std::string> names = foliage_state_names(files, file->second);
        // Names start at value 1, so entry i belongs to value i + 1 and 0 stays unnamed. Names
        // beyond what the field can hold are dropped: 4 bits allow values 1 to 15. The shift is
        // done in 64 bits because a 32-bit field would overflow a 32-bit one. An empty name is
        // skipped but still uses up its value.
        for (std::size_t i = 0; i < names.size() && i + 1 < (std::uint64_t{1} << std::min(field.bits, 32u)); ++i)
            if (!names[i].empty()) field.options.emplace_back(static_cast<std::uint32_t>(i + 1), names[i]);
        return;
    }
}

// A layer with type index channels holds several foliages: the low bits give the type, the bits
// above its growth state. Without them, or with 0 of them, the whole value is the state of a
// single foliage. With numChannels 10 and numTypeIndexChannels 5, the fields are type (bits 0 to
// 4), growth (shift 5, 5 bits) and all 10 channels.
std::vector<LayerField> foliage_fields(const MapFiles& files, const XmlNode& layer, const I3dFileTable& table) {
    const std::vector<std::string> names = foliage_type_names(layer);
    const std::uint32_t n = attribute_u32(layer, "numChannels").value_or(32);
    const auto t = attribute_u32(layer, "numTypeIndexChannels");
    if (t && *t != 0) {
        std::vector<LayerField> list;
        LayerField type;
        type.name = layerview_texts.foliage_type;
        // Type indices count from 1 in the order of the names, which leaves 0 for pixels without
        // foliage.
        for (std::size_t i = 0; i < names.size(); ++i)
            type.options.emplace_back(static_cast<std::uint32_t>(i + 1), names[i]);
        type.bits = *t;
        list.push_back(std::move(type));
        // A missing numChannels was read as 32, so the growth field is left out then: its width is
        // not known. The type field stands alone in that case.
        if (n > *t && n < 32) {
            LayerField growth;
            growth.name = layerview_texts.growth_state;
            growth.shift = *t;
            growth.bits = n - *t;
            list.push_back(std::move(growth));
        }
        return finish_fields(std::move(list), n);
    }
    const std::string_view foliage = names.empty() ? layerview_texts.unnamed_foliage : std::string_view(names.front());
    LayerField state = whole_field(fmt::format(layerview_texts.state_of, foliage), n);
    name_states(files, layer, table, state);
    return {state};
}

// Builds one field for each Group child, for info layers and detail layers alike; the two differ
// in the attribute that holds the channel count. Without any Group, finish_fields supplies a
// single whole field.
std::vector<LayerField> grouped_fields(const MapFiles& files, const XmlNode& layer, bool info, std::string_view key) {
    const std::uint32_t channels =
        parse_u32_text(layer.attribute(info ? "numChannels" : "numDensityMapChannels")).value_or(32);
    // An info layer that declares Groups is described by them, even if it is a soil map. Only one
    // without Groups is tested for being a soil map, by its own name first, so that map.xml is
    // read only when the name doesn't settle it.
    if (info && !layer.child("Group")) {
        const auto name = layer.attribute("name");
        if ((name && iequals_ascii(*name, "soilMap")) || map_xml_names_soil_map(files, key))
            return soil_fields(channels);
    }
    std::vector<LayerField> list;
    for (XmlNode group : layer.child_elements()) {
        if (group.name() != "Group") continue;
        LayerField f;
        const auto name = group.attribute("name");
        f.name = name.value_or(layerview_texts.value);
        // A Group without firstChannel starts at bit 0, and one without numChannels takes the
        // layer's full channel count.
        f.shift = parse_u32_text(group.attribute("firstChannel")).value_or(0);
        f.bits = parse_u32_text(group.attribute("numChannels")).value_or(channels);
        for (XmlNode option : group.child_elements()) {
            if (option.name() != "Option") continue;
            const auto value = parse_u32_text(option.attribute("value"));
            const auto label = option.attribute("name");
            // An option needs both a readable number and a name; one that lacks either is dropped,
            // and its value is then shown as a number.
            if (value && label) f.options.emplace_back(*value, std::string(*label));
        }
        list.push_back(std::move(f));
    }
    return finish_fields(std::move(list), channels);
}

// The farmland layer holds the ids farmlands.xml defines: those are its values, by name, and no
// other number is offered for it.
std::vector<LayerField> with_farmland_names(const MapFiles& files, std::string_view key,
                                            std::vector<LayerField> fields) {
    // Fields that the map has already split or named are left alone. Only the single whole field
    // without options, as made when no Group exists, gets farmland names.
    if (fields.size() != 1 || !fields.front().whole || !fields.front().options.empty()) return fields;
    auto farmlands = read_farmlands_xml(files);
    if (!farmlands || !*farmlands || !(*farmlands)->layer) return fields;
    // The path from farmlands.xml is made relative to the mod folder and then normalised, so that
    // it compares with the layer's key on equal terms.
    if (layer_path_key(rel_path(files.mod_dir, *(*farmlands)->layer)) != key) return fields;
    LayerField& field = fields.front();
    // The set drops repeated ids and puts them in ascending order. Id 0 and ids too large for the
    // field are left out: 8 bits keep 1 to 255.
    std::set<std::uint32_t> ids;
    for (const FarmlandEntry& entry : (*farmlands)->entries)
        if (entry.id > 0 && entry.id < (std::uint64_t{1} << std::min(field.bits, 32u))) ids.insert(entry.id);
    for (const std::uint32_t id : ids) field.options.emplace_back(id, fmt::format(layerview_texts.farmland, id));
    return fields;
}

}  // namespace

// Walks the i3d in document order and lets the first node that refers to the layer's file decide
// the fields. If the i3d can't be read or parsed, the answer is one 32-bit "Value" field, so a
// picture can still be drawn.
std::vector<LayerField> layer_fields(const MapFiles& files, std::string_view layer_path) {
    const std::vector<LayerField> fallback{whole_field(layerview_texts.value, 32)};
    auto text = read_text(files.map_i3d);
    if (!text) return fallback;
    auto doc = parse_xml(*text, "map i3d");
    if (!doc) return fallback;
    const XmlNode root = doc->root();
    const std::string key = layer_path_key(layer_path);
    if (root) {
        const I3dFileTable table = i3d_file_table(*doc);
        // Follows a node's file id through the i3d's file table and compares normalised keys, so
        // different spellings of one path still match. A missing attribute or unknown id means no
        // match.
        auto refers = [&](const XmlNode& node, std::string_view attr) {
            const auto id = node.attribute(attr);
            if (!id) return false;
            const auto file = table.find(*id);
            return file != table.end() && layer_ref_key(files, file->second) == key;
        };
        for (XmlNode node : root.descendants()) {
            if (!node.is_element()) continue;
            const std::string_view name = node.name();
            if (name == "FoliageMultiLayer") {
                if (refers(node, "densityMapId")) return foliage_fields(files, node, table);
            } else if (name == "InfoLayer") {
                if (refers(node, "fileId"))
                    return with_farmland_names(files, key, grouped_fields(files, node, true, key));
            } else if (name == "DetailLayer") {
                if (refers(node, "densityMapId")) return grouped_fields(files, node, false, key);
            }
        }
    }
    // A soil map may be named in map.xml without any i3d node referring to it. No channel count is
    // at hand then, so 3 is assumed: soil type, one cover bit and the whole value.
    if (map_xml_names_soil_map(files, key)) return soil_fields(3);
    return fallback;
}

// ---- the picture ----

namespace {

// Counts and index lookups by value: a flat table while the values stay small, else a hash map.
constexpr std::uint32_t kFlatLimit = 1u << 20;

// T{} stands for "absent" in this table: get returns it for values never stored, and each skips
// it. The largest value fixes the storage once, in the constructor, so at most 1 << 20 entries are
// ever laid out flat.
template <class T>
class ValueTable {
public:
    explicit ValueTable(std::uint32_t max_value) : flat_(max_value < kFlatLimit) {
        if (flat_) table_.assign(std::size_t(max_value) + 1, T{});
    }
    // With the flat table, v must not exceed the max_value given to the constructor; nothing
    // checks it. With the hash map, this call inserts a missing entry.
    T& operator[](std::uint32_t v) { return flat_ ? table_[v] : map_[v]; }
    // Unlike operator[], this never inserts, so several threads may look values up at once while
    // nobody writes, as the band threads of draw_picture do.
    T get(std::uint32_t v) const {
        if (flat_) return v < table_.size() ? table_[v] : T{};
        const auto it = map_.find(v);
        return it == map_.end() ? T{} : it->second;
    }
    template <class F>
    void each(F&& f) const {
        // The flat table is walked in value order, the hash map in no fixed order, so a caller
        // that needs an order must sort.
        if (flat_) {
            for (std::size_t v = 0; v < table_.size(); ++v)
                if (table_[v] != T{}) f(static_cast<std::uint32_t>(v), table_[v]);
        } else {
            for (const auto& [v, n] : map_)
                if (n != T{}) f(v, n);
        }
    }

private:
    bool flat_;
    std::vector<T> table_;
    std::unordered_map<std::uint32_t, T> map_;
};

// Rounds up without the usual a + b - 1, which could overflow: 1025 by 512 gives 2 + 1 = 3. b must
// not be 0.
std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// The field: the one asked for, else the first with a pixel that is not 0 in it.
template <class T>
std::size_t choose_field(const std::vector<LayerField>& fields, std::span<const T> px,
                         std::optional<std::size_t> requested) {
    // A requested index beyond the list is ignored, and the field is chosen as if none had been
    // asked for.
    if (requested && *requested < fields.size()) return *requested;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const LayerField& f = fields[i];
        // The scan stops at the first pixel that is not 0, so it is long only for fields that are
        // empty. If all fields are, the first one is taken.
        if (std::any_of(px.begin(), px.end(), [&](T p) { return field_value(f, p) != 0; })) return i;
    }
    return 0;
}

// The field's values by how many pixels hold them (0 only when the field counts it), the most
// common first, equal counts in value order; `filled` is every counted pixel.
struct ValueCounts {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> by_count;
    // The largest field value over all pixels, 0 for a layer without any. It sizes the Legend's
    // index table, so it must cover each pixel that is looked up later.
    std::uint32_t max_value = 0;
    std::uint64_t filled = 0;
};

// Adds each value's pixels to `flat`. A layer is mostly long runs of one value, and a count per
// pixel into one table waits on the count before it, which is the same one: with tables enough
// for four counts at once, pixels next to each other go to tables of their own.
template <class T>
void add_counts(const LayerField& field, std::span<const T> px, std::vector<std::uint64_t>& flat) {
    constexpr std::uint32_t kSplitLimit = 1u << 14;
    const std::size_t n = px.size();
    // Four copies of a larger table would cost more memory and cache, so beyond 1 << 14 entries a
    // single table is counted directly.
    if (flat.size() > kSplitLimit) {
        for (const T p : px) ++flat[field_value(field, p)];
        return;
    }
    const std::size_t m = flat.size();
    std::vector<std::uint64_t> four(4 * m, 0);
    std::uint64_t* t = four.data();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++t[field_value(field, px[i])];
        ++t[m + field_value(field, px[i + 1])];
        ++t[2 * m + field_value(field, px[i + 2])];
        ++t[3 * m + field_value(field, px[i + 3])];
    }
    // The up to three pixels left over go to the first table.
    for (; i < n; ++i) ++t[field_value(field, px[i])];
    // This assigns and does not add, so `flat` must arrive zeroed, with max_value + 1 entries, as
    // count_values prepares it.
    for (std::size_t v = 0; v < m; ++v) flat[v] = t[v] + t[m + v] + t[2 * m + v] + t[3 * m + v];
}

// The pixels of each stored value of a one- or two-byte layer, in one pass: four tables of 32-bit
// counts at once, as in add_counts, emptied into `raw` before one of them could overflow.
template <class T>
std::vector<std::uint64_t> raw_counts(std::span<const T> px) {
    constexpr std::size_t kValues = std::size_t{1} << (8 * sizeof(T));
    // Each table takes one pixel in four, about 1 << 30 from a full block, well below what a
    // 32-bit count can hold even if all pixels are equal.
    constexpr std::size_t kBlock = std::size_t{1} << 32;  // a quarter of it in each table
    std::vector<std::uint64_t> raw(kValues, 0);
    std::vector<std::uint32_t> four(4 * kValues);
    for (std::size_t from = 0; from < px.size(); from += kBlock) {
        const std::span<const T> block = px.subspan(from, std::min(kBlock, px.size() - from));
        std::ranges::fill(four, 0);
        std::uint32_t* t = four.data();
        std::size_t i = 0;
        for (; i + 4 <= block.size(); i += 4) {
            ++t[block[i]];
            ++t[kValues + block[i + 1]];
            ++t[2 * kValues + block[i + 2]];
            ++t[3 * kValues + block[i + 3]];
        }
        for (; i < block.size(); ++i) ++t[block[i]];
        // The sums go into 64-bit counts and are added up over the blocks; the small tables are
        // cleared at the start of the next block.
        for (std::size_t v = 0; v < kValues; ++v)
            raw[v] += t[v] + t[kValues + v] + t[2 * kValues + v] + t[3 * kValues + v];
    }
    return raw;
}

// The field's counts of a one- or two-byte layer from the counts of its stored values: no pass
// over the pixels for the largest value first, nor a field value taken of each pixel.
template <class T>
std::vector<std::uint64_t> narrow_field_counts(const LayerField& field, std::span<const T> px,
                                               std::uint32_t& max_value) {
    const std::vector<std::uint64_t> raw = raw_counts(px);
    max_value = 0;
    // Only stored values that occur are considered, so max_value is the same as a pass over the
    // pixels would find.
    for (std::uint32_t p = 0; p < raw.size(); ++p)
        if (raw[p] != 0) max_value = std::max(max_value, field_value(field, p));
    std::vector<std::uint64_t> flat(std::size_t{max_value} + 1, 0);
    // Several stored values can share one field value when they differ only in bits outside the
    // field, hence the addition.
    for (std::uint32_t p = 0; p < raw.size(); ++p)
        if (raw[p] != 0) flat[field_value(field, p)] += raw[p];
    return flat;
}

// Counts in one of three ways: narrow values through their stored values, wide ones with a small
// maximum in a flat table, and the rest pixel by pixel in a hash map. `flat` stays empty only in
// the last case, which is how the code below tells them apart.
template <class T>
ValueCounts count_values(const LayerField& field, std::span<const T> px) {
    ValueCounts out;
    std::vector<std::uint64_t> flat;
    if constexpr (sizeof(T) <= 2) {
        flat = narrow_field_counts(field, px, out.max_value);
    } else {
        for (const T p : px) out.max_value = std::max(out.max_value, field_value(field, p));
        // The common case counted straight into a table.
        if (out.max_value < kFlatLimit) {
            flat.assign(std::size_t{out.max_value} + 1, 0);
            add_counts(field, px, flat);
        }
    }
    ValueTable<std::uint64_t> counts(out.max_value);
    if (!flat.empty()) {
        // Clearing the count of 0 keeps empty pixels out of both the legend and `filled`. The
        // entry always exists, as the table has at least one.
        if (!field.zero) flat[0] = 0;
        for (std::uint32_t v = 0; v <= out.max_value; ++v)
            if (flat[v] != 0) counts[v] = flat[v];
    } else {
        for (const T p : px) {
            const std::uint32_t k = field_value(field, p);
            if (k != 0 || field.zero) ++counts[k];
        }
    }
    counts.each([&](std::uint32_t v, std::uint64_t n) {
        out.by_count.emplace_back(v, n);
        out.filled += n;
    });
    // The tie-break on the value makes the order definite, so the same values are kept when the
    // Legend cuts the list.
    std::sort(out.by_count.begin(), out.by_count.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return out;
}

// The legend: the 200 most common values in value order, the rest as "other values"; and the
// legend index of each pixel (0 for nothing).
class Legend {
public:
    // Expects the counts sorted by frequency, as count_values leaves them, because it cuts the
    // tail off first and only then sorts by value. With 250 distinct values, the 50 rarest are
    // summed into "other values". `distinct` is taken before the cut.
    Legend(const LayerField& field, ValueCounts counts) : field_(field), index_of_(counts.max_value) {
        constexpr std::size_t kKept = 200;
        const std::size_t distinct = counts.by_count.size();
        auto& kept = counts.by_count;
        std::uint64_t other = 0;
        if (kept.size() > kKept) {
            for (std::size_t i = kKept; i < kept.size(); ++i) other += kept[i].second;
            kept.resize(kKept);
        }
        std::sort(kept.begin(), kept.end());
        std::unordered_map<std::uint32_t, std::string> option_names;
        // When a value is listed twice among the options, the later name wins.
        for (const auto& [v, name] : field.options) option_names[v] = name;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const auto [v, n] = kept[i];
            LegendEntry e;
            if (const auto it = option_names.find(v); it != option_names.end()) {
                // A named option comes first. Without options, a layer whose only value is 1 is
                // read as a plain mask and labelled "set"; otherwise the number itself is the
                // label.
                e.label = it->second;
            } else if (field.options.empty() && distinct == 1 && v == 1) {
                e.label = layerview_texts.set_value;
            } else {
                e.label = std::to_string(v);
            }
            e.value = v;
            e.color = color(v);
            e.pixels = n;
            entries_.push_back(std::move(e));
            // Indices are one-based because 0 means nothing to draw. At most 200 entries plus
            // "other values" give 201, which fits in a byte; raising the limit past 254 would not.
            index_of_[v] = static_cast<std::uint8_t>(i + 1);
        }
        if (other != 0) {
            entries_.push_back({std::string(layerview_texts.other_values), other, kOtherValues, {150, 150, 150}});
            other_index_ = static_cast<std::uint8_t>(entries_.size());
        }
    }

    std::uint8_t cell_index(std::uint32_t p) const {
        const std::uint32_t k = field_value(field_, p);
        // Decided before the lookup, as an empty pixel would otherwise fall through to the index
        // of "other values".
        if (k == 0 && !field_.zero) return 0;
        const std::uint8_t i = index_of_.get(k);
        return i != 0 ? i : other_index_;
    }
    const std::vector<LegendEntry>& entries() const { return entries_; }
    std::vector<LegendEntry> take_entries() && { return std::move(entries_); }

private:
    // Held by reference, so the field must outlive the Legend; in picture_from_view it is an
    // element of the local field list.
    const LayerField& field_;
    std::vector<LegendEntry> entries_;
    ValueTable<std::uint8_t> index_of_;
    std::uint8_t other_index_ = 0;
};

// A layer's values wherever they are held, in the width they are held in.
template <class T>
struct ValuesView {
    // Borrowed, not owned, and stored row by row without gaps: the pixel at x, y is values[y *
    // width + x].
    std::span<const T> values;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Every s-th pixel of every s-th row in its legend colour (transparent where the legend draws
// nothing), s chosen so that the longest side fits; a PNG data URL. The rows are made and
// compressed band by band on several threads.
constexpr std::uint32_t kPictureBandBytes = 256u << 10;
constexpr unsigned kPictureThreads = 4;

template <class T>
Result<std::string> draw_picture(const ValuesView<T>& layer, const Legend& legend, std::uint32_t largest_side) {
    const std::uint32_t longest = std::max(layer.width, layer.height);
    // Rounding up keeps the result within the limit: for 8192 pixels and a limit of 1000, s is 9
    // and the side becomes 910, where a step of 8 would give 1024.
    const std::uint32_t s = std::max<std::uint32_t>(1, ceil_div(longest, largest_side));
    std::vector<std::array<std::uint8_t, 4>> colours;
    colours.reserve(legend.entries().size() + 1);
    // Index 0 is transparent, and the legend entries follow from 1, so a legend index selects its
    // colour directly.
    colours.push_back({0, 0, 0, 0});
    for (const LegendEntry& e : legend.entries()) colours.push_back({e.color[0], e.color[1], e.color[2], 255});
    PngBandsLayout layout;
    layout.width = layer.width / s;
    layout.height = layer.height / s;
    layout.channels = 4;
    // The picture is made while the layer's values are held whole: bands of a quarter of the
    // usual size on four threads keep what it adds to them small (a few hundred KiB a thread).
    layout.band_rows = std::max<std::uint32_t>(1, kPictureBandBytes / (std::max<std::uint32_t>(layout.width, 1) * 4));
    layout.threads = kPictureThreads;
    // Bands may be filled at the same time, so this only reads the layer, colours and legend, and
    // writes only to the samples it is given.
    const auto fill = [&](std::uint32_t first_row, std::uint32_t rows, std::span<std::uint8_t> samples) -> Status {
        std::uint8_t* dst = samples.data();
        for (std::uint32_t y = first_row; y < first_row + rows; ++y) {
            // The cast comes first so that the product is worked out in std::size_t and can't
            // overflow 32 bits on large layers.
            const T* row = layer.values.data() + std::size_t(y) * s * layer.width;
            for (std::uint32_t x = 0; x < layout.width; ++x, dst += 4) {
                std::memcpy(dst, colours[legend.cell_index(row[std::size_t(x) * s])].data(), 4);
            }
        }
        return {};
    };
    auto png = encode_png_in_bands(layout, fill);
    if (!png) return fail_msg(png.error().message());
    std::string url = "data:image/png;base64,";
    append_base64(url, *png);
    return url;
}

// The legend index at the middle of each cell of a grid at most 512 cells a side, for the
// page's hover read-out.
struct CellGrid {
    std::string cells;
    std::uint32_t cols = 0;
    std::uint32_t rows = 0;
};

template <class T>
CellGrid sample_cells(const ValuesView<T>& layer, const Legend& legend) {
    // The cell size is rounded up like the picture's step: a 2048 pixel side gives cells of 4
    // pixels, 512 of them, sampled at offset 2. Remaining pixels at the right and bottom edges
    // have no cell.
    const std::uint32_t c = std::max<std::uint32_t>(1, ceil_div(std::max(layer.width, layer.height), 512));
    CellGrid grid;
    grid.cols = layer.width / c;
    grid.rows = layer.height / c;
    grid.cells.assign(std::size_t(grid.cols) * grid.rows, '\0');
    for (std::uint32_t r = 0; r < grid.rows; ++r) {
        const std::uint32_t y = std::min(r * c + c / 2, layer.height - 1);
        for (std::uint32_t col = 0; col < grid.cols; ++col) {
            const std::uint32_t x = std::min(col * c + c / 2, layer.width - 1);
            // The byte is a legend index, as in the picture: 0 is nothing, n is entry n - 1. It
            // can exceed 127, which is one reason the grid is sent as base64.
            grid.cells[std::size_t(r) * grid.cols + col] =
                static_cast<char>(legend.cell_index(layer.values[std::size_t(y) * layer.width + x]));
        }
    }
    return grid;
}

template <class T>
Result<LayerPicture> picture_from_view(const ValuesView<T>& layer, std::vector<LayerField> fields,
                                       std::optional<std::size_t> requested_field, std::uint32_t largest_side) {
    if (fields.empty()) fields.push_back(whole_field(layerview_texts.value, 32));
    // draw_picture divides by this, so 0 is raised to 1.
    if (largest_side == 0) largest_side = 1;
    const std::size_t chosen = choose_field(fields, layer.values, requested_field);
    const LayerField& field = fields[chosen];
    ValueCounts counts = count_values(field, layer.values);
    LayerPicture out;
    out.width = layer.width;
    out.height = layer.height;
    out.filled = counts.filled;
    Legend legend(field, std::move(counts));
    // A field with no counted pixel gets no PNG; its url stays unset and becomes null in the JSON,
    // while the grid is still made, all zeros.
    if (out.filled != 0) {
        auto url = draw_picture(layer, legend, largest_side);
        if (!url) return fail(std::move(url.error()));
        out.url = std::move(*url);
    }
    CellGrid grid = sample_cells(layer, legend);
    out.grid = base64_encode(grid.cells);
    out.grid_size = {grid.cols, grid.rows};
    out.legend_title = field.name;
    // This empties the Legend, so it must come after the picture and the grid have used it.
    out.legend = std::move(legend).take_entries();
    out.field = chosen;
    out.fields = std::move(fields);
    return out;
}

}  // namespace

// The view borrows the layer's values for the length of the call; nothing is copied.
Result<LayerPicture> picture_from_values(const LayerValues& layer, std::vector<LayerField> fields,
                                         std::optional<std::size_t> requested_field, std::uint32_t largest_side) {
    return picture_from_view(ValuesView<std::uint32_t>{layer.values, layer.width, layer.height}, std::move(fields),
                             requested_field, largest_side);
}

namespace {

// The picture of a narrow layer's values form, its values read where the form holds them (in
// their own width, never widened or copied).
Result<LayerPicture> picture_of_form(std::string_view form, std::vector<LayerField> fields,
                                     std::optional<std::size_t> requested_field, std::uint32_t largest_side) {
    const ValuesFormHead head = read_values_form_head(form);
    // The visitor runs for just one of the value widths, so moving `fields` inside it is fine.
    // `form` must stay alive until the picture is done, as the values are read from it.
    return std::visit(
        [&](auto values) {
            using Value = std::remove_const_t<typename decltype(values)::element_type>;
            return picture_from_view(ValuesView<Value>{values, head.width, head.height}, std::move(fields),
                                     requested_field, largest_side);
        },
        values_form_values(form));
}

}  // namespace

Result<LayerPicture> render_layer_picture(const MapFiles& files, const fs::path& converter, std::string_view layer_path,
                                          const fs::path& scratch_dir, std::uint32_t largest_side,
                                          std::optional<std::size_t> requested_field) {
    auto file = find_layer_file(files, converter, layer_path);
    if (!file) return fail(file.error());
    {
        // The shared form is held until the picture is finished, and the inner scope lets go of it
        // before the layer is decoded below.
        const auto shared = shared_narrow_form(*file, SharedLayerForms::Role::Read);
        if (const std::string* form = shared.form())
            return picture_of_form(*form, layer_fields(files, layer_path), requested_field, largest_side);
    }
    auto layer = read_layer_file(std::move(*file), converter, layer_path, scratch_dir, Need::Values);
    if (!layer) return fail(layer.error());
    // Narrow values are widened to four bytes before they are pictured.
    if (!layer->narrow.empty()) {
        return picture_from_values(values_of(std::move(*layer)), layer_fields(files, layer_path), requested_field,
                                   largest_side);
    }
    // A density map's values are pictured where they were decoded, not copied first.
    return picture_from_view(ValuesView<std::uint32_t>{layer->wide_values(), layer->width, layer->height},
                             layer_fields(files, layer_path), requested_field, largest_side);
}

void to_json(Json& json, const LayerField& f) {
    json = Json::object();
    json["name"] = f.name;
    json["shift"] = f.shift;
    json["bits"] = f.bits;
    Json options = Json::array();
    // Pairs in an array keep the values as numbers and preserve the order of the options; object
    // keys would turn them into strings.
    for (const auto& [v, name] : f.options) options.push_back(Json::array({v, name}));
    json["options"] = std::move(options);
    json["whole"] = f.whole;
    json["zero"] = f.zero;
}

void to_json(Json& json, const LegendEntry& e) {
    json = Json::object();
    json["value"] = e.value;
    json["label"] = e.label;
    json["color"] = Json::array({e.color[0], e.color[1], e.color[2]});
    json["pixels"] = e.pixels;
}

void to_json(Json& json, const LayerPicture& p) {
    json = Json::object();
    // Null tells the page that the chosen field has nothing to draw.
    json["url"] = p.url ? Json(*p.url) : Json(nullptr);
    json["width"] = p.width;
    json["height"] = p.height;
    json["legend"] = p.legend;
    json["legend_title"] = p.legend_title;
    json["grid"] = p.grid;
    json["grid_size"] = Json::array({p.grid_size[0], p.grid_size[1]});
    json["filled"] = p.filled;
    json["fields"] = p.fields;
    // An index into "fields" above, which may differ from the requested one when that was out of
    // range.
    json["field"] = p.field;
}

}  // namespace vrn
