#include "core/layers/import/import.hpp"

#include <memory>
#include <optional>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/scratch.hpp"
#include "core/formats/grle.hpp"
#include "core/layers/converteruse.hpp"
#include "core/layers/datalayers.hpp"
#include "core/map/map_layers.hpp"
#include "core/store/change.hpp"
#include "platform/memory.hpp"

namespace vrn {

namespace {

// What planning an import says to the user.
constexpr struct {
    std::string_view game_file_never_changed =
        "{} is a base game file and is never changed. Copy it into the map first.";
    std::string_view picture_not_found = "{} not found.";
    std::string_view png_unreadable = "The PNG could not be read: {}";
} import_texts;

}  // namespace

Result<std::string> picture_bytes(const ImportPicture& picture) {
    if (picture.bytes) return std::string(*picture.bytes);
    if (picture.values) {
        const LayerPictureValues& v = *picture.values;
        auto png =
            std::visit([&](auto values) { return encode_layer_png(v.width, v.height, values, v.grey); }, v.values);
        if (!png) return fail_msg(png.error().message());
        return std::move(*png);
    }
    return read_file(picture.path, ReadKind::Layer);
}

Result<LayerPictureValues> picture_values(const ImportPicture& picture, LayerPng& decoded) {
    if (picture.values) return *picture.values;
    auto png = picture_bytes(picture);
    if (!png) return fail(std::move(png.error()));
    auto read = decode_layer_png(*png);
    if (!read) return fail_msg(fmt::format(import_texts.png_unreadable, read.error().message()));
    decoded = std::move(*read);
    return LayerPictureValues{decoded.width, decoded.height, decoded.grey8,
                              std::span<const std::uint32_t>(decoded.values), std::nullopt};
}

NewLayerFile whole_file(std::string bytes) {
    NewLayerFile file;
    file.size = bytes.size();
    file.bytes = std::move(bytes);
    return file;
}

std::string gathered_bytes(const ByteProducer& produce, std::uint64_t size) {
    std::string out;
    out.reserve(static_cast<std::size_t>(size));
    (void)produce([&out](std::string_view piece) {
        out.append(piece);
        return std::error_code();
    });
    return out;
}

namespace {

// How much of the old file a made file begins with: the producer's calls, and their bytes, that
// handed the old file's bytes before the first that did not.
struct SameStart {
    bool whole = false;
    std::size_t calls = 0;
    std::uint64_t bytes = 0;
};

// Compares the file a producer makes with `old` piece by piece (the first difference ends it).
SameStart same_start(const NewLayerFile& made, std::string_view old) {
    if (!made.produce) return {made.bytes == old};
    // Files of other sizes are not compared: a GRLE holds its size in its header, so none of it is kept.
    if (made.size != old.size()) return {};
    SameStart same;
    const std::error_code differs = made.produce([&](std::string_view piece) {
        if (old.substr(same.bytes, piece.size()) != piece) return std::make_error_code(std::errc::operation_canceled);
        same.bytes += piece.size();
        ++same.calls;
        return std::error_code();
    });
    same.whole = !differs && same.bytes == old.size();
    return same;
}

}  // namespace

bool makes_same_file(const NewLayerFile& made, std::string_view old) { return same_start(made, old).whole; }

namespace {

// The made file's write: what the comparison found equal is the old file's bytes, handed as they
// are (a slice at a time, so that write-back starts behind them), and only the rest is made again.
// The old bytes are held by the write until it is done.
ByteProducer write_after_same_start(NewLayerFile made, const SameStart& same,
                                    std::shared_ptr<const std::string> old_bytes) {
    if (!made.produce_after || same.calls == 0) return std::move(made.produce);
    constexpr std::size_t kSlice = std::size_t{1} << 20;
    return [old = std::move(old_bytes), same, after = std::move(made.produce_after)](const ByteSink& sink) {
        const std::string_view kept = std::string_view(*old).substr(0, static_cast<std::size_t>(same.bytes));
        for (std::size_t at = 0; at < kept.size(); at += kSlice) {
            if (std::error_code err = sink(kept.substr(at, kSlice))) return err;
        }
        return after(same.calls, sink);
    };
}

// The layer file an import may replace: a layer of the map's own, inside the map folder. `known`
// is the layer's file when the caller found it already.
Result<fs::path> importable_layer(const MapFiles& files, const fs::path& converter, std::string_view layer_path,
                                  const ImportPicture& picture, const fs::path* known) {
    if (auto st = check_converter(converter); !st) return fail(std::move(st.error()));
    if (layer_path.starts_with('$')) {
        return fail_msg(fmt::format(import_texts.game_file_never_changed, layer_path));
    }
    auto found = known ? Result<fs::path>(*known) : find_data_layer(files, layer_path);
    if (!found) return fail(std::move(found.error()));
    auto file = layer_write_path(files, *found);
    if (!file) return fail(std::move(file.error()));
    if (!picture.bytes && !picture.values && !path_is_regular_file(picture.path)) {
        return fail_msg(fmt::format(import_texts.picture_not_found, path_display(picture.path)));
    }
    return file;
}

Result<LayerImportPlan> plan_import(const MapFiles& files, const fs::path& converter, std::string_view layer_path,
                                    const ImportPicture& picture, const fs::path& scratch,
                                    const LayerFileRead* current = nullptr) {
    auto file = importable_layer(files, converter, layer_path, picture, current ? &current->file : nullptr);
    if (!file) return fail(std::move(file.error()));
    // Removed with what the converter left in it however the import ends.
    std::optional<ScratchFolder> folder;
    if (auto made_folder = ScratchFolder::at(scratch); !made_folder) {
        return fail(std::move(made_folder.error()));
    } else {
        folder.emplace(std::move(*made_folder));
    }
    if (current && (current->file != *file || !current->bytes)) current = nullptr;  // not this file's
    std::shared_ptr<const std::string> old_bytes = current ? current->bytes : nullptr;
    if (!old_bytes) {
        auto read = read_file(*file, ReadKind::Layer);
        if (!read) return fail(std::move(read.error()));
        old_bytes = std::make_shared<const std::string>(std::move(*read));
    }

    LayerImportPlan plan;
    auto made = [&]() -> Result<NewLayerFile> {
        if (!is_gdm_layer_path(layer_path))
            return import_grle(files, converter, *file, layer_path, picture, scratch, *old_bytes);
        return import_gdm(files, layer_path, picture, *old_bytes, plan.result);
    }();
    // The pictures and values decoded on the way are gone: a large layer's must not stay with the process.
    platform::return_free_memory();
    folder.reset();
    if (!made) return fail(std::move(made.error()));

    const SameStart same = same_start(*made, *old_bytes);
    plan.result.identical = same.whole;
    plan.result.old_size = old_bytes->size();
    plan.result.new_size = made->size;
    if (!plan.result.identical) {
        plan.writes.push_back(
            made->produce ? PlannedWrite::streamed(*file, write_after_same_start(std::move(*made), same, old_bytes))
                          : PlannedWrite{*file, std::move(made->bytes)});
    }
    return plan;
}

}  // namespace

Result<LayerImportPlan> plan_layer_import(const MapFiles& files, const fs::path& converter, std::string_view layer_path,
                                          const fs::path& png, const fs::path& scratch) {
    return plan_import(files, converter, layer_path, ImportPicture{png, std::nullopt, std::nullopt}, scratch);
}

Result<LayerImportPlan> plan_picture_import(const MapFiles& files, const fs::path& converter,
                                            std::string_view layer_path, std::string_view png,
                                            const fs::path& scratch) {
    fs::path name = utf8_path(layer_path).filename();
    name.replace_extension("png");
    return plan_import(files, converter, layer_path, ImportPicture{scratch / name, png, std::nullopt}, scratch);
}

Result<LayerImportPlan> plan_values_import(const MapFiles& files, const fs::path& converter,
                                           std::string_view layer_path, const LayerPictureValues& values,
                                           const fs::path& scratch, const LayerFileRead* current) {
    fs::path name = utf8_path(layer_path).filename();
    name.replace_extension("png");
    return plan_import(files, converter, layer_path, ImportPicture{scratch / name, std::nullopt, values}, scratch,
                       current);
}

Result<LayerImportResult> apply_layer_import(Backup* backup, LayerImportPlan plan) {
    if (backup == nullptr || plan.writes.empty()) return std::move(plan.result);
    if (Status written = apply_planned_writes(*backup, plan.writes); !written) return fail(std::move(written.error()));
    plan.result.applied = true;
    return std::move(plan.result);
}

Result<LayerImportResult> import_layer_png(const MapFiles& files, Backup* backup, const fs::path& converter,
                                           std::string_view layer_path, const fs::path& png, const fs::path& scratch) {
    auto plan = plan_layer_import(files, converter, layer_path, png, scratch);
    if (!plan) return fail(std::move(plan.error()));
    return apply_layer_import(backup, std::move(*plan));
}

}  // namespace vrn
