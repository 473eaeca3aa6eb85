#pragma once
// The picture sources fix: .png and .jpg pictures the map uses as textures are replaced by what the
// game loads. A picture whose exported file (.dds, and for a .png also .gdm or .grle) lies next to
// it is removed; one without is listed for export as a .dds (a greyscale info layer as a .grle
// through the GRLE converter) and removed after. This step only reads; the runner exports.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/map/fixids.hpp"

namespace vrn {

struct PictureExport {
    std::string target;         // map path of the file to write
    std::size_t file = 0;       // file number of the picture
    bool to_grle = false;       // through the GRLE converter instead of a .dds
    std::uint8_t channels = 0;  // for the converter; 0 when no count was found

    friend bool operator==(const PictureExport&, const PictureExport&) = default;
};

struct PictureSourcesPlan {
    FixPlanStep step;
    std::vector<PictureExport> picture_exports;
};

// What the header of a .png or .jpg says: its size and the bytes it takes once decoded.
struct PictureHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t decoded_bytes = 0;
};

// Reads the header of a PNG or JPEG (the format told by its content); none for anything else.
std::optional<PictureHeader> read_picture_header(std::string_view bytes);

// The channel count a tag of one of the picture's referrers gives for it; none when no tag does.
std::optional<std::uint8_t> picture_channel_count(const FixAudit& audit, std::size_t file);

// Plans the pictures of the run's obsolete source files and raw-texture warnings. `converter` is
// the GRLE converter when it is a file.
PictureSourcesPlan fix_png_sources(const FixAudit& audit, std::span<const std::string> obsolete_source_files,
                                   std::span<const std::string> raw_texture_files, const ClaimedFiles& claimed_files,
                                   const std::optional<std::filesystem::path>& converter);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
FixPlanStep plan_step_png_sources(const FixAudit& audit, FixPlanning& planning);
Result<FixDone> run_step_png_sources(const AuditedRun& run);
inline constexpr FixTableRow kPngSourcesRow{
    kFixPngSources,
    FixPhase::AfterAudit,
    kNeedsTestRun | kNeedsConverter,
    true,
    "Convert .png and .jpg pictures to .dds",
    "A referenced .png the TestRunner lists as a source file, or a .png or .jpg GIANTS Editor loads as a texture, is removed when its exported .dds, .gdm or .grle is next to it and not older. Without one it is exported as a .dds (DXT1, or DXT5 with transparency, with mipmaps, at a power-of-two size) and then removed. References to a .png keep saying .png: the game reads the exported file for it. References to a .jpg are changed to the .dds.",
    plan_step_png_sources,
    run_step_png_sources,
    PlanTurn::InRunOrder,
    FixItems::ChangedFiles};

}  // namespace vrn
