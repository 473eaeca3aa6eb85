#include "core/base/scratch.hpp"

#include <fmt/format.h>

#include <atomic>
#include <system_error>
#include <utility>

#include "core/base/fileops.hpp"
#include "core/base/pathtext.hpp"
#include "platform/processid.hpp"

namespace vrn {

namespace fs = std::filesystem;

Result<ScratchFolder> ScratchFolder::at(fs::path path) {
    const FileOps& ops = file_ops();
    if (std::error_code ec = ops.remove_all(path)) return fail(io_error(path, ec));
    if (std::error_code ec = ops.create_directories(path)) return fail(io_error(path, ec));
    return ScratchFolder(std::move(path));
}

Result<ScratchFolder> ScratchFolder::temporary(std::string_view purpose) {
    static std::atomic<unsigned> counter{0};
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) return fail(io_error(fs::path("temp"), ec));
    return at(base / utf8_path(fmt::format("vrn-{}-{}-{}", purpose, platform::current_process_id(), counter++)));
}

ScratchFolder::ScratchFolder(ScratchFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

ScratchFolder& ScratchFolder::operator=(ScratchFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

ScratchFolder::~ScratchFolder() { remove(); }

fs::path ScratchFolder::file(std::string_view name) const { return path_ / utf8_path(name); }

// What a conversion leaves is of no use afterwards; a file the system will not let go of yet stays
// for the start-up's clean-up of the data folder or the system's of its temporary folder.
void ScratchFolder::remove() {
    if (path_.empty()) return;
    (void)file_ops().remove_all(path_);
    path_.clear();
}

}  // namespace vrn
