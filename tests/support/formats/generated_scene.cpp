/*
 * Appends a whole scene to one string in a single pass: a fixed head, the file and material
 * tables, groups of shapes until the wanted size is reached, then a fixed tail. The counters for
 * nodes and shapes run on across groups, which keeps their numbers unique. One generator, started
 * afresh in each call, supplies the positions, rotations and the shape and material references.
 */
#include "support/formats/generated_scene.hpp"

#include <cstdint>
#include <iterator>

#include <fmt/format.h>

namespace vrn::test {

namespace {

// Small deterministic generator: the same size must give the same file on every machine.
struct Lcg {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::uint32_t next() {
        // Unsigned overflow wraps, which the generator relies on. The shift drops the low 33 bits,
        // the weakest of such a generator, and leaves a value below 2^31.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33);
    }
    // A coordinate such as "-123.456".
    double coord(int range) {
        // For range 50 the remainder is 0 to 99999, so the result runs from -50.000 to 49.999. The
        // remainder must become an int before the subtraction, as an unsigned one would wrap
        // instead of going negative.
        return static_cast<double>(static_cast<int>(next() % (2000u * static_cast<unsigned>(range))) - 1000 * range) /
               1000.0;
    }
};

constexpr int kShapesPerGroup = 20;
constexpr int kFiles = 40;
constexpr int kMaterials = 40;

}  // namespace

std::string make_i3d_like(std::size_t approx_bytes) {
    std::string out;
    // The spare room covers the head and tables, which are written however small the size, and the
    // last group, which may run past it.
    out.reserve(approx_bytes + 16384);
    auto it = std::back_inserter(out);
    Lcg rng;

    out +=
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
        "<i3D name=\"map\" version=\"1.6\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:noNamespaceSchemaLocation=\"i3d.xsd\">\n"
        "  <Asset>\n"
        "    <Export program=\"Scene Editor 64bit\" version=\"10.0.0\"/>\n"
        "  </Asset>\n\n"
        "  <Files>\n";
    for (int f = 0; f < kFiles; ++f) {
        fmt::format_to(it, "    <File fileId=\"{}\" filename=\"textures/terrain/texture{:02}_diffuse.dds\"/>\n", f + 1,
                       f);
    }
    out += "  </Files>\n\n  <Materials>\n";
    // File ids start at 1, and the modulo keeps each reference within the file table even if there
    // were more materials than files.
    for (int m = 0; m < kMaterials; ++m) {
        fmt::format_to(it,
                       "    <Material name=\"material{}\" materialId=\"{}\" diffuseColor=\"0.8 0.8 0.8 1\" "
                       "specularColor=\"0.5 1 0\">\n"
                       "      <Texture fileId=\"{}\"/>\n"
                       "    </Material>\n",
                       m, m + 1, m % kFiles + 1);
    }
    out +=
        "  </Materials>\n\n"
        "  <Shapes externalShapesFile=\"map.i3d.shapes\"/>\n\n"
        "  <Dynamics>\n  </Dynamics>\n\n"
        "  <Scene>\n";

    // Defined ahead of the loop because its length counts towards the size at which the loop
    // stops.
    constexpr std::string_view kTail =
        "  </Scene>\n\n"
        "  <UserAttributes>\n"
        "    <UserAttribute nodeId=\"1\">\n"
        "      <Attribute name=\"onCreate\" type=\"scriptCallback\" value=\"Environment.onCreate\"/>\n"
        "    </UserAttribute>\n"
        "  </UserAttributes>\n"
        "</i3D>\n";

    std::uint64_t node_id = 1;
    std::uint64_t shape = 0;
    // The size is tested only between whole groups, so the last one may overshoot. A size that the
    // head and tail already reach gives a scene without groups.
    for (std::uint64_t group = 0; out.size() + kTail.size() < approx_bytes; ++group) {
        // A group takes 21 node ids, its own and then one per shape: group 0 has 1 and its shapes
        // 2 to 21, so group 1 has 22.
        fmt::format_to(it, "    <TransformGroup name=\"group{}\" translation=\"{} 0 {}\" nodeId=\"{}\">\n", group,
                       rng.coord(1000), rng.coord(1000), node_id++);
        if (group % 16 == 0) {
            fmt::format_to(it, "      <!-- placed objects, block {} -->\n", group / 16);
        }
        // Groups 3, 11, 19 and so on get a text element with entities, so that a reader meets more
        // than attributes.
        if (group % 8 == 3) {
            fmt::format_to(it, "      <Note>Group {} &amp; its trees, checked &lt;ok&gt;</Note>\n", group);
        }
        for (int s = 0; s < kShapesPerGroup; ++s, ++shape) {
            // Shape ids are drawn from 1 to 5000 and may repeat, unlike the names and node ids.
            // Material ids stay within 1 to 40, the ids listed above.
            fmt::format_to(it,
                           "      <Shape name=\"shape{}\" translation=\"{} {} {}\" rotation=\"0 {} 0\" "
                           "scale=\"1 1 1\" shapeId=\"{}\" castsShadows=\"true\" receiveShadows=\"true\" "
                           "nodeId=\"{}\" materialIds=\"{}\" clipDistance=\"300\"/>\n",
                           shape, rng.coord(1000), rng.coord(50), rng.coord(1000), rng.next() % 360,
                           rng.next() % 5000 + 1, node_id++, rng.next() % kMaterials + 1);
        }
        out += "    </TransformGroup>\n";
    }
    out += kTail;
    return out;
}

}  // namespace vrn::test
