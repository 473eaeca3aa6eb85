// Which fill items belong to the map's new crops, and the final order of crop and fill items.

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "core/content/scan/crops.hpp"

namespace vrn {

namespace {

// Passes over the fill items until no item of a set name brings a new fill type along.
void close_over_fill_deps(const std::vector<Item>& fill_items, NameSet& set) {
    for (bool grew = true; grew;) {
        const std::size_t before = set.size();
        for (const Item& item : fill_items) {
            if (set.contains(item.name)) add_fill_deps_to_set(item.deps, set);
        }
        grew = set.size() != before;
    }
}

bool has_piece(std::string_view name, std::string_view piece) {
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t stop = std::min(name.find('_', start), name.size());
        if (name.substr(start, stop - start) == piece) return true;
        start = stop + 1;
    }
    return false;
}

// A product belongs to a crop only by its whole name; other fill types also by a "_" piece or
// as the dried form ("DRY" + name).
bool belongs_to_crops(const Item& item, const NameSet& set) {
    if (set.contains(item.name)) return true;
    if (item.group == "product") return false;
    return std::ranges::any_of(set, [&](const std::string& crop_fill) {
        return has_piece(item.name, crop_fill) || item.name == "DRY" + crop_fill;
    });
}

int fill_group_rank(const Item& item) {
    if (item.group == "crop") return 0;
    if (item.group == "product") return 1;
    return 2;
}

}  // namespace

void group_crop_fills(const CropSetup& crops, std::vector<Item>& fill_items) {
    NameSet set = crops.crop_fills;
    close_over_fill_deps(fill_items, set);
    if (set.empty()) return;
    for (Item& item : fill_items) {
        if (belongs_to_crops(item, set)) item.group = "crop";
    }
}

void sort_scanned_items(std::vector<Item>& items) {
    std::ranges::stable_sort(items, [](const Item& a, const Item& b) {
        const bool a_crop = a.kind == "crop";
        const bool b_crop = b.kind == "crop";
        if (a_crop != b_crop) return a_crop;
        return a.name < b.name;
    });
}

void sort_fill_items(std::vector<Item>& items) {
    std::ranges::stable_sort(items, [](const Item& a, const Item& b) {
        const int a_rank = fill_group_rank(a);
        const int b_rank = fill_group_rank(b);
        if (a_rank != b_rank) return a_rank < b_rank;
        return a.name < b.name;
    });
}

void order_scan_items(std::vector<Item>& items, std::vector<Item> fill_items) {
    sort_scanned_items(items);
    sort_fill_items(fill_items);
    items.insert(items.end(), std::make_move_iterator(fill_items.begin()), std::make_move_iterator(fill_items.end()));
}

}  // namespace vrn
