#pragma once
// The change the kill tests' child makes and the map it starts from, shared by the child and the
// tests that judge what a kill left behind: every file the change touches, before and after.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/maps/library_maps.hpp"

namespace vrn::test::kill {

inline constexpr std::string_view change_title = "Retitle the map and repaint its density";

struct PlanFile {
    std::string path;                   // map-relative
    std::optional<std::string> before;  // none: the change creates it
    std::string after;
    bool text = false;  // written in the form of the file it replaces
};

// Bytes that deflate cannot shrink, so the commit of the large file takes a while.
inline std::string noise(std::size_t size, std::uint64_t seed) {
    std::string bytes(size, '\0');
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t at = 0; at < size; at += sizeof x) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(bytes.data() + at, &x, std::min(sizeof x, size - at));
    }
    return bytes;
}

// A descriptor title edit, a large binary file, an i3d edit and a new file, in that order. Made
// once: the tests compare against it after every try.
inline const std::vector<PlanFile>& change_plan() {
    constexpr std::size_t density_size = std::size_t{2} << 20;
    static const std::vector<PlanFile> plan{
        {"modDesc.xml", lib_moddesc("Kill Map"), lib_moddesc("Kill Map Retitled"), true},
        {"maps/data/density.gdm", noise(density_size, 1), noise(density_size, 2), false},
        {"maps/map.i3d", "<i3D name=\"map\"><Files/><Scene/></i3D>\n",
         "<i3D name=\"map\"><Files/><Scene><Shape name=\"painted\"/></Scene></i3D>\n", false},
        {"maps/data/added.xml", std::nullopt, "<added/>\n", false},
    };
    return plan;
}

// Every file of the map before the change: the plan's and one the change never touches.
inline std::vector<std::pair<std::string, std::string>> map_before() {
    std::vector<std::pair<std::string, std::string>> files;
    for (const PlanFile& f : change_plan())
        if (f.before) files.emplace_back(f.path, *f.before);
    files.emplace_back("maps/map.xml", "<map>\n    <filename>maps/map.i3d</filename>\n</map>\n");
    return files;
}

}  // namespace vrn::test::kill
