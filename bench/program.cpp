// The commands as a user meets them: the optimised program started with --no-window, a data folder
// of its own and a fixed token, called over HTTP as the page calls it, on a generated map shaped
// like a real one in its kinds and counts of files (about 684: translations, placeables with XML,
// i3d, shapes and store picture, store items, foliage, farmlands with their layer, density maps and
// info layers, weight pictures, fruits, hundreds of textures in building folders, trees, an LFS
// pointer) whose map i3d is grown to the size given, and a library of 300 small maps of the same
// kinds. Each command prints `per_yardstick`: its time over a yardstick outside the program, taken
// in the same run:
//   open_map, map_check, test_fix_plan  one read and one plain expat parse (no handlers) of every
//                                       XML and i3d file of the map
//   library_get refresh of 300 maps     one read and one plain expat parse of each modDesc.xml and
//                                       map.xml
//   layer_values + layer_picture        a copy of the layer's file (`cp`), a 4096 x 4096 info layer
//   collision_simplify of one node      the mesh work alone (simplifying its mesh in this process)
//                                       plus a copy of its i3d and shapes file (`cp`); the shapes
//                                       file holds the node's mesh among others, 1 and 4 MB in all,
//                                       and `growth_per_file` is the program's peak growth over the
//                                       command (VmHWM after clear_refs) over the shapes file's size
//   test_fix_plan with a stored         one read and one plain expat parse of the result file
//   TestRunner result of 60,000 issues  (the map it is about is small)
// Beside its time each command prints what it asked of the system in one further call, traced with
// strace (not timed): `stats` (stat calls of any kind), `stats_per_file` (over the map's files, or
// the library's), `listings` (folders opened for listing), `map_folder_listings` (of the map's own
// folder), `most_listings_of_a_folder`, `resolves` (readlink calls) and `flushes` (fsync, fdatasync,
// syncfs). They read 0 where strace is not at hand.
// The program is the one next to this benchmark in the build (VRN_APP_EXE), built as it is built.

#include <benchmark/benchmark.h>
#include <expat.h>
#include <httplib.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/datadir.hpp"
#include "core/base/files.hpp"
#include "core/base/pathtext.hpp"
#include "core/editor/testrun/run.hpp"
#include "core/formats/grle.hpp"
#include "core/fixes/collisions/mesh.hpp"
#include "core/formats/shapes/shapes.hpp"
#include "support/app/apprun.hpp"
#include "support/checks/map_check_maps.hpp"
#include "support/checks/real_size_map.hpp"
#include "support/formats/generated_scene.hpp"
#include "support/formats/shapes_files.hpp"
#include "support/formats/testrunner_results.hpp"
#include "support/maps/library_maps.hpp"
#include "support/maps/map_tree.hpp"
#include "support/system/scopedenv.hpp"
#include "support/system/tempdir.hpp"
#include "bench/timing.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr int kLibraryMaps = 300;
constexpr std::uint32_t kPaintSide = 4096;
constexpr const char* kPaintLayer = "maps/data/infoLayer_paint.grle";
constexpr int kResultIssues = 60000;
constexpr const char* kRunId = "1";

constexpr std::string_view kHallI3d =
    "<i3D name=\"hall\"><Shapes externalShapesFile=\"hall.i3d.shapes\"/><Scene>\n"
    "  <Shape name=\"hall\" shapeId=\"1\" nodeId=\"1\" static=\"true\" materialIds=\"1\"/>\n"
    "</Scene></i3D>\n";

// One plain expat parse of the bytes, no handlers: what reading the document costs at the least.
bool expat_parse(const std::string& bytes) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    const bool ok = XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

bool read_and_parse(const std::vector<fs::path>& files) {
    for (const fs::path& file : files) {
        auto bytes = vrn::read_file(file);
        if (!bytes || !expat_parse(*bytes)) return false;
    }
    return true;
}

bool copy_files(const std::vector<fs::path>& files, const fs::path& to) {
    for (const fs::path& file : files) {
        std::error_code ec;
        fs::copy_file(file, to / file.filename(), fs::copy_options::overwrite_existing, ec);
        if (ec) return false;
    }
    vrn::bench::settle_disk(to);
    return true;
}

std::size_t files_below(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) count += entry.is_regular_file() ? 1 : 0;
    return count;
}

// What a command asked of the system, from strace's record of it.
struct SystemCalls {
    double stats = 0, listings = 0, map_folder_listings = 0, most_listings_of_a_folder = 0, resolves = 0, flushes = 0;
};

// The system call a line of `strace -f -o` records ("PID name(args) = result"); none for the
// second half of a call that was cut in two.
std::string_view call_name(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return {};
    line.remove_prefix(space + 1);
    while (line.starts_with(' ')) line.remove_prefix(1);
    if (line.starts_with("<...")) return {};
    return line.substr(0, line.find('('));
}

// The path of an openat line: its second argument's quoted text.
std::string opened_path(std::string_view line) {
    const auto open = line.find('"');
    const auto close = open == std::string_view::npos ? open : line.find('"', open + 1);
    return close == std::string_view::npos ? std::string() : std::string(line.substr(open + 1, close - open - 1));
}

// The path strace -y shows for the call's first descriptor ("fsync(5</a/b>)").
std::string descriptor_path(std::string_view line) {
    const auto open = line.find('<');
    const auto close = open == std::string_view::npos ? open : line.find('>', open + 1);
    return close == std::string_view::npos ? std::string() : std::string(line.substr(open + 1, close - open - 1));
}

SystemCalls counted_calls(const fs::path& trace, const fs::path& map_dir) {
    SystemCalls calls;
    std::map<std::string, double> listed;  // folders opened, less those opened only to be flushed
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        const std::string_view name = call_name(line);
        if (name == "newfstatat" || name == "fstat" || name == "statx" || name == "lstat" || name == "stat") {
            ++calls.stats;
        } else if (name == "readlink" || name == "readlinkat") {
            ++calls.resolves;
        } else if (name == "fsync" || name == "fdatasync" || name == "syncfs") {
            ++calls.flushes;
            const auto folder = listed.find(fs::path(descriptor_path(line)).lexically_normal().string());
            if (folder != listed.end()) --folder->second;
        } else if (name == "openat" && line.find("O_DIRECTORY") != std::string::npos) {
            ++listed[fs::path(opened_path(line)).lexically_normal().string()];
        }
    }
    for (const auto& [folder, times] : listed) {
        calls.listings += std::max(0.0, times);
        calls.most_listings_of_a_folder = std::max(calls.most_listings_of_a_folder, times);
    }
    const auto at_map = listed.find(map_dir.lexically_normal().string());
    calls.map_folder_listings = at_map == listed.end() ? 0 : at_map->second;
    return calls;
}

// Runs the command once with strace following the program's threads and children.
template <class Command>
SystemCalls traced_calls(std::uint32_t pid, const fs::path& trace, const fs::path& map_dir, Command&& command) {
    const std::string out = trace.string();
    // -p with the process's id follows all its threads; -y names each descriptor's file.
    std::vector<std::string> args{"strace", "-f",
                                  "-y",     "-qq",
                                  "-o",     out,
                                  "-p",     std::to_string(pid),
                                  "-e",     "trace=%%stat,openat,readlink,readlinkat,fsync,fdatasync,syncfs"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t tracer = 0;
    if (posix_spawnp(&tracer, "strace", nullptr, nullptr, argv.data(), environ) != 0) return {};
    // strace names no moment at which it has attached: its file is made then
    for (int i = 0; i < 100 && !fs::exists(trace); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    command();
    ::kill(tracer, SIGINT);
    int status = 0;
    ::waitpid(tracer, &status, 0);
    SystemCalls calls = counted_calls(trace, map_dir);
    fs::remove(trace);
    return calls;
}

// The complete map with its scene grown to `megabytes`, a library of small maps, and a hall whose
// one node has a detailed collision; the program serving them.
struct Program {
    vrn::test::TempDir dir;
    vrn::MapFiles map;
    std::vector<fs::path> map_texts;
    std::vector<fs::path> library_texts;
    std::string hall_moddesc = vrn::test::lib_moddesc("Hall");
    fs::path result_file;  // a stored TestRunner result of the small map "runner"
    std::size_t map_file_count = 0;
    std::size_t library_file_count = 0;
    std::unique_ptr<vrn::test::AppRun> app;

    explicit Program(std::size_t megabytes) {
        vrn::test::CheckMapSpec spec = vrn::test::real_size_check_map(vrn::test::RealMapRows::full());
        spec.first_file_id = 9001;  // clear of the generated scene's own
        map = vrn::test::write_check_map(dir / "maps/MyMap", spec);
        std::string scene = vrn::test::make_i3d_like(megabytes << 20);
        scene.insert(scene.find("<Files>\n") + 8, vrn::test::map_i3d_files(spec));
        scene.insert(scene.find("<Scene>\n") + 8, vrn::test::map_i3d_terrain(spec));
        // The layer painted: a 4096 x 4096 info layer of the terrain with a value on each diagonal.
        scene.insert(scene.find("<Files>\n") + 8,
                     "    <File fileId=\"9100\" filename=\"data/infoLayer_paint.grle\"/>\n");
        scene.insert(scene.find("<Layers>\n") + 9,
                     "      <InfoLayer name=\"paint\" fileId=\"9100\" numChannels=\"8\"/>\n");
        vrn::GrleImage layer{kPaintSide, kPaintSide, 1,
                             std::vector<std::uint16_t>(std::size_t{kPaintSide} * kPaintSide, 0)};
        for (std::uint32_t i = 0; i < kPaintSide; ++i) layer.pixels[std::size_t{i} * (kPaintSide + 1)] = 3;
        vrn::test::write_bytes(map.mod_dir / kPaintLayer, vrn::encode_grle(layer).value());
        vrn::test::write_bytes(map.map_i3d, scene);
        map_texts = vrn::test::map_xml_files(map);
        const std::string shapes = vrn::test::shapes_file_of(vrn::kShapesVersionFs25, 5, {vrn::test::detailed_tube(1)});
        vrn::test::write_tree(
            dir / "maps/Hall",
            {{"modDesc.xml", hall_moddesc}, {"maps/hall.i3d", kHallI3d}, {"maps/hall.i3d.shapes", shapes}});
        const vrn::MapFiles runner = vrn::test::write_check_map(dir / "runner/MyMap", vrn::test::sound_check_map());
        std::vector<vrn::MapEntry> entries{vrn::test::lib_entry("big", map.mod_dir, "folder", "Big"),
                                           vrn::test::lib_entry("hall", dir / "maps/Hall", "folder", "Hall"),
                                           vrn::test::lib_entry("runner", runner.mod_dir, "folder", "MyMap")};
        const vrn::test::CheckMapSpec small = vrn::test::complete_check_map();
        for (int i = 0; i < kLibraryMaps; ++i) {
            const fs::path folder = dir / "library" / ("Map" + std::to_string(i));
            vrn::test::write_check_map(folder, small);
            library_texts.push_back(folder / "modDesc.xml");
            library_texts.push_back(folder / "maps/map.xml");
            entries.push_back(vrn::test::lib_entry("lib" + std::to_string(i), folder, "folder"));
        }
        map_file_count = files_below(map.mod_dir);
        library_file_count = files_below(dir / "library");
        {
            const vrn::test::ScopedEnv local("LOCALAPPDATA", (dir / "local").string());
            const fs::path data_dir = vrn::app_data_dir().value();
            if (!vrn::test::save_lib_maps(data_dir, entries)) std::abort();
            const fs::path run = vrn::test_runs_folder(data_dir, "runner") / kRunId;
            vrn::test::write_bytes(run / vrn::utf8_path(vrn::run_report_file_name), "{}");
            result_file = run / "result.xml";
            vrn::test::write_bytes(result_file, vrn::test::many_issue_result(kResultIssues));
        }
        vrn::test::AppRunOptions options;
        options.exe = VRN_APP_EXE;
        options.local_app_data = dir / "local";
        options.token = kToken;
        options.test_commands = false;
        app = std::make_unique<vrn::test::AppRun>(std::move(options));
    }

    // The command's answer status: 200 when it did its work.
    int invoke(std::string_view name, const nlohmann::json& args) const {
        httplib::Client client("127.0.0.1", app->port());
        client.set_read_timeout(600, 0);
        const auto res = client.Post(("/invoke/" + std::string(name)).c_str(), {{"x-vrn-token", kToken}}, args.dump(),
                                     "application/json");
        return res ? res->status : -1;
    }
};

Program& program_of(std::size_t megabytes) {
    static std::unique_ptr<Program> program;
    static std::size_t made_for = 0;
    if (!program || made_for != megabytes) {
        program.reset();
        program = std::make_unique<Program>(megabytes);
        made_for = megabytes;
    }
    return *program;
}

void report_calls(benchmark::State& state, const SystemCalls& calls, std::size_t files) {
    state.counters["stats"] = calls.stats;
    state.counters["stats_per_file"] = files ? calls.stats / static_cast<double>(files) : 0;
    state.counters["listings"] = calls.listings;
    state.counters["map_folder_listings"] = calls.map_folder_listings;
    state.counters["most_listings_of_a_folder"] = calls.most_listings_of_a_folder;
    state.counters["resolves"] = calls.resolves;
    state.counters["flushes"] = calls.flushes;
}

// Times the command and its yardstick in turns, and reports both and their ratio.
template <class Command, class Yardstick>
void timed_turns(benchmark::State& state, Command&& command, Yardstick&& yardstick) {
    double took = 0, stick = 0;
    for (auto _ : state) {
        const double a = vrn::bench::timed(command);
        const double b = vrn::bench::timed(yardstick);
        if (a < 0 || b < 0) {
            state.SkipWithError("a command or its yardstick failed");
            return;
        }
        took += a;
        stick += b;
        state.SetIterationTime(a);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ms"] = 1000 * took / n;
    state.counters["yardstick_ms"] = 1000 * stick / n;
    state.counters["per_yardstick"] = took / stick;
}

// Times the command and its yardstick in turns, and reports both and their ratio, then what one
// more call of the command asks of the system over the `files` files it is about.
template <class Command, class Yardstick>
void in_turns(benchmark::State& state, const Program& p, const fs::path& about, std::size_t files, Command&& command,
              Yardstick&& yardstick) {
    timed_turns(state, command, yardstick);
    report_calls(state, traced_calls(p.app->pid(), p.dir / "trace.txt", about, command), files);
}

void BM_OpenMap(benchmark::State& state) {
    const Program& p = program_of(static_cast<std::size_t>(state.range(0)));
    in_turns(
        state, p, p.map.mod_dir, p.map_file_count,
        [&] {
            return p.invoke("open_map", {{"id", "big"}}) == 200;
        },
        [&] { return read_and_parse(p.map_texts); });
}

void BM_MapCheck(benchmark::State& state) {
    const Program& p = program_of(static_cast<std::size_t>(state.range(0)));
    in_turns(
        state, p, p.map.mod_dir, p.map_file_count,
        [&] {
            return p.invoke("map_check", {{"id", "big"}}) == 200;
        },
        [&] { return read_and_parse(p.map_texts); });
}

void BM_FixPlan(benchmark::State& state) {
    const Program& p = program_of(static_cast<std::size_t>(state.range(0)));
    in_turns(
        state, p, p.map.mod_dir, p.map_file_count,
        [&] {
            return p.invoke("test_fix_plan", {{"id", "big"}}) == 200;
        },
        [&] { return read_and_parse(p.map_texts); });
}

void BM_LibraryRefresh(benchmark::State& state) {
    const Program& p = program_of(static_cast<std::size_t>(state.range(0)));
    in_turns(
        state, p, p.dir / "library", p.library_file_count,
        [&] {
            return p.invoke("library_get", {{"refresh", true}}) == 200;
        },
        [&] { return read_and_parse(p.library_texts); });
}

void BM_LayerOpenForPainting(benchmark::State& state) {
    const Program& p = program_of(static_cast<std::size_t>(state.range(0)));
    const std::string layer = kPaintLayer;
    const fs::path copies = p.dir / "copies";
    fs::create_directories(copies);
    in_turns(
        state, p, p.map.mod_dir, p.map_file_count,
        [&] {
            return p.invoke("layer_values", {{"id", "big"}, {"path", layer}}) == 200 &&
                   p.invoke("layer_picture", {{"id", "big"}, {"path", layer}}) == 200;
        },
        [&] { return copy_files({p.map.mod_dir / layer}, copies); });
}

// A line of another process's /proc status in bytes ("VmRSS", "VmHWM").
double process_status_bytes(std::uint32_t pid, std::string_view key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(key)) return std::stod(line.substr(line.find(':') + 1)) * 1024.0;
    return 0;
}

// The CPU seconds another process has used (user and system), from /proc/<pid>/stat.
double process_cpu_seconds(std::uint32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A shapes file of about `megabytes`: the node's detailed mesh (shape 1), then others like it.
std::string hall_shapes_of_size(std::size_t megabytes) {
    std::vector<vrn::ShapeRecord> shapes{vrn::test::detailed_tube(1)};
    const std::size_t one = vrn::encode_shape_record(shapes[0], vrn::kShapesVersionFs25).value().size();
    while (shapes.size() * one < (megabytes << 20))
        shapes.push_back(vrn::test::detailed_tube(static_cast<std::uint32_t>(shapes.size() + 1)));
    return vrn::test::shapes_file_of(vrn::kShapesVersionFs25, 5, shapes);
}

void BM_CollisionSimplifyOneNode(benchmark::State& state) {
    Program& p = program_of(3);
    const fs::path hall = p.dir / "maps/Hall";
    const fs::path copies = p.dir / "copies";
    fs::create_directories(copies);
    const nlohmann::json items = {
        {{"file", "maps/hall.i3d"}, {"text", "node hall (-1|0) has a collision with 5520 tris"}}};
    const std::string shapes = hall_shapes_of_size(static_cast<std::size_t>(state.range(0)));
    const std::vector<vrn::test::TreeFile> files = {
        {"modDesc.xml", p.hall_moddesc}, {"maps/hall.i3d", kHallI3d}, {"maps/hall.i3d.shapes", shapes}};
    const vrn::ShapeRecord mesh = vrn::test::detailed_tube(1);
    double took = 0, stick = 0, cpu = 0, mesh_work = 0;
    std::vector<double> growths;
    const double shapes_bytes = static_cast<double>(shapes.size());
    for (auto _ : state) {
        state.PauseTiming();
        vrn::test::write_tree(hall, files);  // each turn simplifies the same detailed collision
        vrn::bench::settle_disk(hall);
        std::ofstream("/proc/" + std::to_string(p.app->pid()) + "/clear_refs") << "5";
        const double before = process_status_bytes(p.app->pid(), "VmRSS");
        const double cpu_before = process_cpu_seconds(p.app->pid());
        state.ResumeTiming();
        const double a = vrn::bench::timed([&] {
            return p.invoke("collision_simplify", {{"id", "hall"}, {"items", items}}) == 200;
        });
        growths.push_back(process_status_bytes(p.app->pid(), "VmHWM") - before);
        cpu += process_cpu_seconds(p.app->pid()) - cpu_before;
        const double work = vrn::bench::timed(
            [&] { return !vrn::simplified_collision_mesh(mesh.positions, mesh.indices).indices.empty(); });
        const double copy = vrn::bench::timed([&] {
            return copy_files({hall / "maps/hall.i3d", hall / "maps/hall.i3d.shapes"}, copies);
        });
        const double b = work < 0 || copy < 0 ? -1 : work + copy;
        mesh_work += work;
        if (a < 0 || b < 0) {
            state.SkipWithError("the simplification or its copy failed");
            return;
        }
        took += a;
        stick += b;
        state.SetIterationTime(a);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ms"] = 1000 * took / n;
    state.counters["yardstick_ms"] = 1000 * stick / n;
    state.counters["per_yardstick"] = took / stick;
    state.counters["shapes_MB"] = shapes_bytes / (1 << 20);
    // The median turn's, and the largest (a turn that met the allocator's own growth).
    std::ranges::sort(growths);
    state.counters["growth_per_file"] = growths[growths.size() / 2] / shapes_bytes;
    state.counters["largest_growth_per_file"] = growths.back() / shapes_bytes;
    state.counters["program_cpu_ms"] = 1000 * cpu / n;
    state.counters["mesh_work_ms"] = 1000 * mesh_work / n;
}

void BM_TestRunnerResultFixPlan(benchmark::State& state) {
    const Program& p = program_of(static_cast<std::size_t>(state.range(0)));
    in_turns(
        state, p, p.dir / "runner/MyMap", 0,
        [&] {
            return p.invoke("test_fix_plan", {{"id", "runner"}, {"run", kRunId}}) == 200;
        },
        [&] { return read_and_parse({p.result_file}); });
}

// Map i3d sizes in MB: a real map's 2.4 MB scene, and one grown as far as the largest maps; all
// of one size in a row, so the map is made once for each.
#define VRN_AT(size) ->Arg(size)->UseManualTime()->Unit(benchmark::kMillisecond)
BENCHMARK(BM_OpenMap) VRN_AT(3);
BENCHMARK(BM_MapCheck) VRN_AT(3);
BENCHMARK(BM_FixPlan) VRN_AT(3);
BENCHMARK(BM_LibraryRefresh) VRN_AT(3);
BENCHMARK(BM_LayerOpenForPainting) VRN_AT(3);
BENCHMARK(BM_CollisionSimplifyOneNode) VRN_AT(1) VRN_AT(4);
BENCHMARK(BM_TestRunnerResultFixPlan) VRN_AT(3);
BENCHMARK(BM_OpenMap) VRN_AT(50);
BENCHMARK(BM_MapCheck) VRN_AT(50);
BENCHMARK(BM_FixPlan) VRN_AT(50);

}  // namespace
