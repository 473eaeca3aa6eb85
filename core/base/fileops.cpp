#include "core/base/fileops.hpp"

#include <cerrno>
#include <optional>
#include <string>

#include "core/base/datadir.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/readscope.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

const FileOps* g_override = nullptr;

class FileOpFailureCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "vrn.fileops"; }
    std::string message(int code) const override {
        switch (static_cast<FileOpFailure>(code)) {
            case FileOpFailure::incomplete_copy: return "the copy did not receive every byte of its source";
            case FileOpFailure::incomplete_write: return "not every byte reached the file";
            case FileOpFailure::data_folder_moved:
                return "the data folder was moved or deleted while the program ran, so nothing is written in its place";
        }
        return "file operation failed";
    }
};

std::optional<std::uintmax_t> size_of(const fs::path& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    return size;
}

// Refused before it begins: a write whose path lies in the data folder's path, which leads to
// another folder now (or none) than the one this program holds.
std::error_code moved_data_folder_at(const fs::path& path) {
    return outside_held_data_folder(path) ? make_error_code(FileOpFailure::data_folder_moved) : std::error_code();
}

using PathOp = std::function<std::error_code(const fs::path&)>;

PathOp guarded(PathOp op) {
    return [op = std::move(op)](const fs::path& path) {
        if (std::error_code moved = moved_data_folder_at(path)) return moved;
        return op(path);
    };
}

// Wraps a table's writes, renames, creations and removals in the data folder's guard.
FileOps guarding_data_folder(FileOps ops) {
    ops.rename = [rename = std::move(ops.rename)](const fs::path& from, const fs::path& to) {
        if (std::error_code moved = moved_data_folder_at(from)) return moved;
        if (std::error_code moved = moved_data_folder_at(to)) return moved;
        return rename(from, to);
    };
    ops.copy_file = [copy = std::move(ops.copy_file)](const fs::path& from, const fs::path& to) {
        if (std::error_code moved = moved_data_folder_at(to)) return moved;
        return copy(from, to);
    };
    ops.remove = guarded(std::move(ops.remove));
    ops.remove_all = guarded(std::move(ops.remove_all));
    ops.create_directories = guarded(std::move(ops.create_directories));
    ops.write_file = [write = std::move(ops.write_file)](const fs::path& path, std::string_view bytes) {
        if (std::error_code moved = moved_data_folder_at(path)) return moved;
        return write(path, bytes);
    };
    ops.write_streamed = [write = std::move(ops.write_streamed)](const fs::path& path, const ByteProducer& produce) {
        if (std::error_code moved = moved_data_folder_at(path)) return moved;
        return write(path, produce);
    };
    ops.open_for_writing = [open = std::move(ops.open_for_writing)](const fs::path& path, FilePtr& opened) {
        opened.reset();
        if (std::error_code moved = moved_data_folder_at(path)) return moved;
        return open(path, opened);
    };
    return ops;
}

// Wraps a table's copy and write in the size check that file_ops() promises, and every change in
// the data folder's guard.
FileOps checking_sizes(FileOps ops) {
    ops = guarding_data_folder(std::move(ops));
    ops.copy_file = [copy = std::move(ops.copy_file)](const fs::path& from, const fs::path& to) {
        const std::optional<std::uintmax_t> expected = size_of(from);
        if (std::error_code ec = copy(from, to)) return ec;
        if (!expected || size_of(to) != expected) return make_error_code(FileOpFailure::incomplete_copy);
        return std::error_code();
    };
    ops.write_file = [write = std::move(ops.write_file)](const fs::path& path, std::string_view bytes) {
        if (std::error_code ec = write(path, bytes)) return ec;
        if (size_of(path) != bytes.size()) return make_error_code(FileOpFailure::incomplete_write);
        return std::error_code();
    };
    ops.write_streamed = [write = std::move(ops.write_streamed)](const fs::path& path, const ByteProducer& produce) {
        std::uintmax_t handed = 0;
        const ByteProducer counted = [&](const ByteSink& sink) {
            return produce([&](std::string_view piece) {
                handed += piece.size();
                return sink(piece);
            });
        };
        if (std::error_code ec = write(path, counted)) return ec;
        if (size_of(path) != handed) return make_error_code(FileOpFailure::incomplete_write);
        return std::error_code();
    };
    return ops;
}

// Wraps the operations that change what a path holds so that no read scope serves what it held
// before: forgotten after the operation, whatever its outcome (a failed write may have replaced it).
FileOps forgetting_reads(FileOps ops) {
    ops.rename = [rename = std::move(ops.rename)](const fs::path& from, const fs::path& to) {
        const std::error_code ec = rename(from, to);
        forget_scoped_reads(from);
        forget_scoped_reads(to);
        return ec;
    };
    ops.copy_file = [copy = std::move(ops.copy_file)](const fs::path& from, const fs::path& to) {
        const std::error_code ec = copy(from, to);
        forget_scoped_reads(to);
        return ec;
    };
    const auto on_path = [](std::function<std::error_code(const fs::path&)> op) {
        return [op = std::move(op)](const fs::path& path) {
            const std::error_code ec = op(path);
            forget_scoped_reads(path);
            return ec;
        };
    };
    ops.remove = on_path(std::move(ops.remove));
    ops.remove_all = on_path(std::move(ops.remove_all));
    // A folder made changes the listing of the one that holds it.
    ops.create_directories = on_path(std::move(ops.create_directories));
    ops.write_file = [write = std::move(ops.write_file)](const fs::path& path, std::string_view bytes) {
        const std::error_code ec = write(path, bytes);
        forget_scoped_reads(path);
        return ec;
    };
    ops.write_streamed = [write = std::move(ops.write_streamed)](const fs::path& path, const ByteProducer& produce) {
        const std::error_code ec = write(path, produce);
        forget_scoped_reads(path);
        return ec;
    };
    // Opening empties the file; what is written through the stream then is its caller's to tell.
    ops.open_for_writing = [open = std::move(ops.open_for_writing)](const fs::path& path, FilePtr& opened) {
        const std::error_code ec = open(path, opened);
        forget_scoped_reads(path);
        return ec;
    };
    return ops;
}

// Wraps a table's folder questions so that an open read scope serves them: a folder listed once,
// the kinds of its entries told from that listing.
FileOps served_by_scope(FileOps ops) {
    ops.list_entries = [list = std::move(ops.list_entries)](const fs::path& folder,
                                                            std::vector<platform::FolderEntry>& entries) {
        if (const auto held = scoped_listing(folder)) {
            entries = *held;
            return std::error_code();
        }
        entries.clear();
        if (const auto absent = scoped_absent_folder(folder)) return *absent;
        const std::error_code ec = list(folder, entries);
        if (!ec) {
            keep_scoped_listing(folder, entries);
        } else {
            entries.clear();
            // Only a folder that is not there is an answer to keep; any other failure is asked again.
            if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
                keep_scoped_absent_folder(folder, ec);
        }
        return ec;
    };
    // What a listing the scope holds, or makes of a held folder, tells of an entry.
    const auto listed_type = [list = ops.list_entries](const fs::path& path) -> std::optional<fs::file_type> {
        if (auto held = scoped_entry_type(path)) return held;
        const fs::path folder = path.lexically_normal().parent_path();
        if (folder.empty() || !in_held_folder(folder)) return std::nullopt;
        std::vector<platform::FolderEntry> entries;
        if (list(folder, entries)) return std::nullopt;
        return scoped_entry_type(path);
    };
    // A plain file's entry, where the listing tells one.
    const auto listed_file = [listed_type](const fs::path& path) -> std::optional<platform::FolderEntry> {
        if (listed_type(path) != fs::file_type::regular) return std::nullopt;
        return scoped_entry(path);
    };
    ops.file_size = [ask = std::move(ops.file_size), listed_file](const fs::path& path, std::uintmax_t& size) {
        if (const auto held = listed_file(path)) {
            size = held->size;
            return std::error_code();
        }
        return ask(path, size);
    };
    ops.write_time = [ask = std::move(ops.write_time), listed_file](const fs::path& path, fs::file_time_type& time) {
        if (const auto held = listed_file(path); held && held->written) {
            time = *held->written;
            return std::error_code();
        }
        return ask(path, time);
    };
    ops.entry_type = [ask = std::move(ops.entry_type), listed_type](const fs::path& path, fs::file_type& type) {
        if (const auto held = listed_type(path)) {
            type = *held;
            return std::error_code();
        }
        return ask(path, type);
    };
    // A link's target is no listing's to tell.
    ops.target_type = [ask = std::move(ops.target_type), listed_type](const fs::path& path, fs::file_type& type) {
        if (const auto held = listed_type(path); held && *held != fs::file_type::symlink) {
            type = *held;
            return std::error_code();
        }
        return ask(path, type);
    };
    return ops;
}

// The table as file_ops() hands it out: sizes checked, the data folder guarded, reads forgotten
// after a change, folder questions served by an open read scope.
FileOps as_handed_out(FileOps ops) { return served_by_scope(forgetting_reads(checking_sizes(std::move(ops)))); }

}  // namespace

std::error_code make_error_code(FileOpFailure failure) {
    static const FileOpFailureCategory category;
    return {static_cast<int>(failure), category};
}

namespace {

// The operations on the disk, and the room left for them, each on the system's own call.
void fill_operations(FileOps& ops) {
    ops.rename = [](const fs::path& from, const fs::path& to) { return platform::rename_entry(from, to); };
    ops.copy_file = [](const fs::path& from, const fs::path& to) { return platform::copy_file_replacing(from, to); };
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
    ops.set_permissions = [](const fs::path& p, fs::perms perms) {
        std::error_code ec;
        fs::permissions(p, perms, fs::perm_options::replace, ec);
        return ec;
    };
    ops.write_file = [](const fs::path& p, std::string_view bytes) { return platform::write_file_atomic(p, bytes); };
    ops.write_streamed = [](const fs::path& p, const ByteProducer& produce) {
        return platform::write_file_atomic_streamed(p, produce);
    };
    ops.open_for_writing = [](const fs::path& p, FilePtr& opened) {
        errno = 0;
        opened.reset(platform::open_file(p, true));
        if (opened || errno == 0) return std::error_code();
        return std::error_code(errno, std::generic_category());
    };
    ops.sync_folder = [](const fs::path& p) { return platform::sync_folder(p); };
    ops.sync_tree = [](const fs::path& p) { return platform::sync_folder_tree(p); };
    ops.free_space = [](const fs::path& p, std::uintmax_t& available) {
        std::error_code ec;
        const fs::space_info info = fs::space(p, ec);
        if (!ec) available = info.available;
        return ec;
    };
}

// The questions whose answers decide what a change writes.
void fill_questions(FileOps& ops) {
    ops.entry_type = [](const fs::path& p, fs::file_type& type) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(p, ec);
        type = status.type();
        // A missing entry (or a missing folder on its way) is an answer.
        if (type == fs::file_type::not_found) ec.clear();
        return ec;
    };
    ops.target_type = [](const fs::path& p, fs::file_type& type) {
        std::error_code ec;
        const fs::file_status status = fs::status(p, ec);
        type = status.type();
        if (type == fs::file_type::not_found) ec.clear();
        return ec;
    };
    ops.file_size = [](const fs::path& p, std::uintmax_t& size) {
        std::error_code ec;
        size = fs::file_size(p, ec);
        return ec;
    };
    ops.write_time = [](const fs::path& p, fs::file_time_type& time) {
        std::error_code ec;
        time = fs::last_write_time(p, ec);
        return ec;
    };
    ops.list_folder = [](const fs::path& p, std::vector<fs::directory_entry>& entries) {
        entries.clear();
        std::error_code ec;
        fs::directory_iterator it(p, ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
        if (ec) entries.clear();
        return ec;
    };
    ops.list_entries = [](const fs::path& p, std::vector<platform::FolderEntry>& entries) {
        entries.clear();
        const std::error_code ec = platform::list_folder(p, entries);
        if (ec) entries.clear();
        return ec;
    };
    ops.status = [](const fs::path& p, platform::PathStatus& status) { return platform::path_status(p, status); };
    ops.resolve = [](const fs::path& p, fs::path& real) {
        std::error_code ec;
        real = fs::weakly_canonical(p, ec);
        return ec;
    };
}

}  // namespace

FileOps real_file_ops() {
    FileOps ops;
    fill_operations(ops);
    fill_questions(ops);
    return ops;
}

std::error_code plain_file_at(const fs::path& path, bool& found) {
    fs::file_type type = fs::file_type::none;
    const std::error_code ec = file_ops().entry_type(path, type);
    found = !ec && type == fs::file_type::regular;
    return ec;
}

const FileOps& file_ops() {
    static const FileOps real = as_handed_out(real_file_ops());
    return g_override ? *g_override : real;
}

namespace {

// Whether the entry is a file that this program's whole-file writes or copies leave while they run.
bool is_write_temp(const platform::FolderEntry& entry) {
    const std::string name = path_utf8(entry.path.filename());
    const std::size_t infix = name.rfind(".tmp-");
    return infix != std::string::npos && infix > 0 && entry.type == fs::file_type::regular &&
           platform::is_atomic_write_temp(name, std::string_view(name).substr(0, infix));
}

}  // namespace

std::vector<fs::path> remove_write_temps(const fs::path& folder) {
    std::vector<fs::path> temps;
    std::vector<platform::FolderEntry> entries;
    (void)file_ops().list_entries(folder, entries);
    for (const platform::FolderEntry& entry : entries)
        if (is_write_temp(entry)) temps.push_back(entry.path);
    std::vector<fs::path> removed;
    for (fs::path& temp : temps)
        if (!file_ops().remove(temp)) removed.push_back(std::move(temp));
    return removed;
}

ScopedFileOps::ScopedFileOps(FileOps ops) : previous_(g_override), ops_(as_handed_out(std::move(ops))) {
    g_override = &ops_;
}

ScopedFileOps::~ScopedFileOps() { g_override = previous_; }

}  // namespace vrn
