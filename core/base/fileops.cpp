#include "core/base/fileops.hpp"

#include "platform/files.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

const FileOps* g_override = nullptr;

}  // namespace

FileOps real_file_ops() {
    FileOps ops;
    ops.rename = [](const fs::path& from, const fs::path& to) {
        std::error_code ec;
        fs::rename(from, to, ec);
        return ec;
    };
    ops.copy_file = [](const fs::path& from, const fs::path& to) { return platform::copy_file_over(from, to); };
    ops.remove = [](const fs::path& p) {
        std::error_code ec;
        fs::remove(p, ec);
        return ec;
    };
    ops.remove_all = [](const fs::path& p) {
        std::error_code ec;
        fs::remove_all(p, ec);
        return ec;
    };
    ops.create_directories = [](const fs::path& p) {
        std::error_code ec;
        fs::create_directories(p, ec);
        return ec;
    };
    ops.write_file = [](const fs::path& p, std::string_view bytes) { return platform::write_file_atomic(p, bytes); };
    ops.free_space = [](const fs::path& p, std::uintmax_t& available) {
        std::error_code ec;
        const fs::space_info info = fs::space(p, ec);
        if (!ec) available = info.available;
        return ec;
    };
    return ops;
}

const FileOps& file_ops() {
    static const FileOps real = real_file_ops();
    return g_override ? *g_override : real;
}

ScopedFileOps::ScopedFileOps(FileOps ops) : previous_(g_override), ops_(std::move(ops)) { g_override = &ops_; }

ScopedFileOps::~ScopedFileOps() { g_override = previous_; }

}  // namespace vrn
