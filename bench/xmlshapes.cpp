// The XML reader on the shapes of document that make a reader slow or large for its size: one
// large attribute, one large comment, one large text, many names alike but for a few bytes, many
// attributes on one element, deep nesting (towers 1000 levels deep), many small elements, and
// small elements each on a line of its own (the most nodes a byte holds), each of about 1, 16 and
// 100 MB. Each is read through the shared parse the commands use (parse_shared_xml, as the
// read-once scope calls it) beside a plain expat parse of the same text: no handlers, the whole
// text in one piece.
//   ratio        the shared parse's time over the plain parse's (goal: at most 3)
//   mem_x        the most memory the shared parse holds at once above what was resident before
//                it, over the size of the text (which the caller holds already); goal: at most 4
//   plain_mem_x  the same of the plain parse
//   tree_x       what the finished document holds besides its text, over the size of the text
//
// BM_XmlShapeMapCheck runs the whole map check on a real-shaped map whose map i3d is the shape
// (16 and 128 MB), read from the disk as a user's map is:
//   check_ratio  the check's time over one plain expat parse of the file (goal for a million
//                elements: at most 3)
//   check_mem_x  the most memory the check holds at once above what was resident before it, over
//                the size of the file (goal: at most 6)

#include <benchmark/benchmark.h>
#include <expat.h>
#include <malloc.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "core/checks/map/check.hpp"
#include "core/fixes/layers/plans.hpp"
#include "core/formats/xml/xml.hpp"
#include "platform/memory.hpp"
#include "support/checks/map_check_maps.hpp"
#include "support/formats/xml_shapes.hpp"
#include "support/system/tempdir.hpp"
#include "timing.hpp"

namespace {

using vrn::test::XmlShape;

// The text of the shape being measured; the one before is dropped, so at most one is held.
const std::shared_ptr<const std::string>& shape_text(XmlShape shape, std::size_t bytes) {
    static XmlShape held_shape{};
    static std::size_t held_bytes = 0;
    static std::shared_ptr<const std::string> held;
    if (!held || held_shape != shape || held_bytes != bytes) {
        held.reset();
        held = std::make_shared<const std::string>(vrn::test::make_xml_shape(shape, bytes));
        held_shape = shape;
        held_bytes = bytes;
    }
    return held;
}

struct Measured {
    double seconds = 0;
    double peak_bytes = 0;
};

// Times `step` and the most memory resident at once while it runs, above what was before.
template <class Step>
Measured measure(Step&& step) {
    malloc_trim(0);
    vrn::platform::return_free_memory();
    vrn::bench::reset_peak();
    const double before = vrn::bench::status_bytes("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    step();
    const double seconds = vrn::bench::seconds_since(start);
    return {seconds, vrn::bench::status_bytes("VmHWM") - before};
}

bool plain_expat_parse(const std::string& text) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

void BM_XmlShape(benchmark::State& state, XmlShape shape, std::size_t bytes) {
    const std::shared_ptr<const std::string>& text = shape_text(shape, bytes);
    const auto size = static_cast<double>(text->size());
    double shared_s = 0, plain_s = 0, shared_peak = 0, plain_peak = 0, tree = 0, nodes = 0;
    for (auto _ : state) {
        std::unique_ptr<vrn::XmlDocument> doc;
        const Measured shared = measure([&] {
            auto parsed = vrn::parse_shared_xml(text, "shape.xml");
            if (parsed) doc = std::make_unique<vrn::XmlDocument>(std::move(*parsed));
        });
        if (!doc) {
            state.SkipWithError("the shared parse failed");
            break;
        }
        tree = static_cast<double>(doc->own_bytes());
        nodes = static_cast<double>(doc->nodes.size());
        doc.reset();
        bool plain_ok = false;
        const Measured plain = measure([&] { plain_ok = plain_expat_parse(*text); });
        if (!plain_ok) {
            state.SkipWithError("the plain parse failed");
            break;
        }
        state.SetIterationTime(shared.seconds);
        shared_s += shared.seconds;
        plain_s += plain.seconds;
        shared_peak = std::max(shared_peak, shared.peak_bytes);
        plain_peak = std::max(plain_peak, plain.peak_bytes);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["MB"] = size / 1e6;
    state.counters["nodes"] = nodes;
    state.counters["shared_s"] = shared_s / n;
    state.counters["plain_s"] = plain_s / n;
    state.counters["ratio"] = plain_s > 0 ? shared_s / plain_s : 0;
    state.counters["mem_x"] = shared_peak / size;
    state.counters["plain_mem_x"] = plain_peak / size;
    state.counters["tree_x"] = tree / size;
}

// A real-shaped map whose map i3d is the shape: the check reads it as it reads any map i3d.
struct ShapeMap {
    vrn::test::TempDir dir;
    vrn::MapFiles files;
    std::size_t bytes = 0;

    ShapeMap(XmlShape shape, std::size_t size)
        : files(vrn::test::write_check_map(dir / "ShapeMap", vrn::test::real_shaped_check_map())) {
        const std::string text = vrn::test::make_xml_shape(shape, size);
        vrn::test::write_bytes(files.map_i3d, text);
        bytes = text.size();
    }
};

void BM_XmlShapeMapCheck(benchmark::State& state, XmlShape shape, std::size_t bytes) {
    const ShapeMap map(shape, bytes);
    const auto size = static_cast<double>(map.bytes);
    double check_s = 0, plain_s = 0, check_peak = 0, findings = 0;
    for (auto _ : state) {
        const Measured check = measure([&] {
            auto found =
                vrn::map_check_run(map.files, vrn::test::check_env(), {}, map.dir / "scratch", vrn::layer_fix_facts);
            findings = static_cast<double>(found.size());
        });
        bool plain_ok = false;
        {
            const std::string text = vrn::test::make_xml_shape(shape, bytes);
            const Measured plain = measure([&] { plain_ok = plain_expat_parse(text); });
            plain_s += plain.seconds;
        }
        if (!plain_ok) {
            state.SkipWithError("the plain parse failed");
            break;
        }
        state.SetIterationTime(check.seconds);
        check_s += check.seconds;
        check_peak = std::max(check_peak, check.peak_bytes);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["MB"] = size / 1e6;
    state.counters["findings"] = findings;
    state.counters["check_s"] = check_s / n;
    state.counters["plain_s"] = plain_s / n;
    state.counters["check_ratio"] = plain_s > 0 ? check_s / plain_s : 0;
    state.counters["check_mem_x"] = check_peak / size;
}

// Every shape at every size; the 100 MB ones are measured once, the others three times.
const bool registered = [] {
    for (const XmlShape shape : vrn::test::kXmlShapes) {
        for (const std::size_t mb : {1, 16, 100}) {
            const std::string name =
                "BM_XmlShape/" + std::string(vrn::test::xml_shape_name(shape)) + "/" + std::to_string(mb) + "MB";
            benchmark::RegisterBenchmark(name.c_str(), BM_XmlShape, shape, mb * 1'000'000)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(mb >= 100 ? 1 : 3);
        }
        for (const std::size_t mb : {16, 128}) {
            const std::string name = "BM_XmlShapeMapCheck/" + std::string(vrn::test::xml_shape_name(shape)) + "/" +
                                     std::to_string(mb) + "MB";
            benchmark::RegisterBenchmark(name.c_str(), BM_XmlShapeMapCheck, shape, mb * 1'000'000)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    }
    return true;
}();

}  // namespace
