#pragma once
// The texture export and large textures fixes: DDS textures written again in place so that they
// meet what the TestRunner asks for (compression, mipmaps, power-of-two and exact sizes), or only
// brought down to the largest size it accepts. File names never change, so no reference does.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/error.hpp"
#include "core/editor/testresult/model.hpp"
#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/formats/picture/image.hpp"
#include "core/map/fixids.hpp"
#include "core/store/backup.hpp"

namespace vrn {

// One texture to look at and what is required of it.
struct TextureRequest {
    std::string path;  // map-relative, "/" separators
    std::optional<std::string> compression;
    std::optional<std::uint32_t> max_size;
    std::optional<std::uint32_t> max_mips;
    std::optional<PixelSize> exact_size;
    bool invalid_compression = false;
    bool excess_channels = false;  // DXT1 when the picture is fully opaque
    bool missing_mipmaps = false;  // a full mip chain
    bool power_of_two = false;
    bool may_crop = false;  // may cut around the centre to reach the shape of exact_size
};

// The block formats the fix writes.
enum class TextureEncoding { Bc1, Bc3, Bc7 };

// A texture ready to be written.
struct PreparedTexture {
    Rgba8Image picture;  // the top level
    TextureEncoding encoding = TextureEncoding::Bc1;
    std::uint32_t mip_levels = 1;
    bool dx10_header = false;
    std::string note;  // the changes, joined with ", "
    std::uint64_t estimated_size = 0;
};

struct TextureUnchanged {};
struct TextureSkipped {
    std::string reason;
};
using DdsTextureFix = std::variant<TextureUnchanged, TextureSkipped, PreparedTexture>;

// Applies the request to the DDS file's bytes; reads and writes no file.
DdsTextureFix fix_dds_texture(std::string_view bytes, const TextureRequest& request);

// The DDS file of a prepared texture, every level encoded; an error text on failure.
Result<std::string> encode_dds(const PreparedTexture& texture);

struct TextureJob {
    std::filesystem::path file;
    PreparedTexture texture;
};

struct TextureScan {
    FixPlanStep step;              // id textures or large_textures
    std::vector<TextureJob> jobs;  // in the order of the step's items
};

// The run's requests with the map preview, the overview picture, the shop icons and the mod icon
// added; notes about the preview and the overview go to `skipped`.
std::vector<TextureRequest> collect_texture_requests(const std::filesystem::path& map_dir, const TestResult& result,
                                                     std::vector<FixNote>& skipped);

// The map-relative path of the overview picture the map XML names, or the note saying why none.
std::variant<std::string, FixNote> find_overview_picture(const std::filesystem::path& map_dir);

// Reads the textures and prepares what changes; writes nothing.
TextureScan fix_textures(const std::filesystem::path& map_dir, const TestResult& result, const ClaimedPathTest& claimed,
                         bool large);

// Writes every job's texture over its file, each recorded first; the count written. Ends with
// "Stopped." when the job is asked to stop before a texture.
Result<std::uint64_t> reexport_texture_in_place(const std::filesystem::path& map_dir, Backup& backup,
                                                std::span<const TextureJob> jobs);

// fix_textures again (nothing claimed), then reexport_texture_in_place.
Result<FixDone> apply_textures(const std::filesystem::path& map_dir, const TestResult& result, bool large,
                               Backup& backup);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
FixPlanStep plan_step_textures(const FixAudit& audit, FixPlanning& planning);
Result<FixDone> run_step_textures(const FixRunInputs& in);
inline constexpr FixTableRow kTexturesRow{
    kFixTextures,
    FixPhase::Direct,
    kNeedsTestRun,
    true,
    "Export textures again",
    "Textures the TestRunner lists are decoded and written again in place: in the compression asked for, with mipmaps, at a power-of-two size, shop icons at the size the TestRunner names. The files keep their names, so no reference changes.",
    plan_step_textures,
    run_step_textures,
    PlanTurn::AfterFileClaims,
    FixItems::ChangedFiles};

FixPlanStep plan_step_large_textures(const FixAudit& audit, FixPlanning& planning);
Result<FixDone> run_step_large_textures(const FixRunInputs& in);
inline constexpr FixTableRow kLargeTexturesRow{
    kFixLargeTextures,
    FixPhase::Direct,
    kNeedsTestRun,
    true,
    "Scale down very large textures",
    "Textures above 4096 pixels on a side are halved until they fit, keeping their shape: 8192x8192 becomes 4096x4096, 16384x4096 becomes 4096x1024. Texture coordinates do not depend on the size, so each sits on its object as before; the files keep their names and their compression. Info and density layers, whose size goes with the terrain, are left alone.",
    plan_step_large_textures,
    run_step_large_textures,
    PlanTurn::AfterFileClaims,
    FixItems::ChangedFiles};

}  // namespace vrn
