/*
 * Replaces the questions in the real file-operation table with wrappers that tally each call and
 * then pass it on. The wrappers and the object share one State, whose lock guards both the
 * tallying and the copy that counts() hands out. Entries not replaced stay the real ones.
 */
#include "support/system/fileopcount.hpp"

#include <utility>

#include "core/base/pathtext.hpp"

namespace vrn::test {

namespace fs = std::filesystem;

namespace {

FileOps counting_file_ops(const std::shared_ptr<CountingFileOps::State>& state) {
    const FileOps real = real_file_ops();
    FileOps ops = real;
    // `kind` is a pointer to one of the maps in Counts, and the generic `answer` lets the same
    // wrapper serve operations with different result types.
    const auto counted = [state](std::map<std::string, std::size_t> CountingFileOps::Counts::*kind, auto real_op) {
        return [state, kind, real_op](const fs::path& path, auto& answer) {
            {
                // The lock is let go before the real operation runs, so slow disk calls on several
                // threads do not wait for each other.
                const std::scoped_lock lock(state->lock);
                ++(state->counts.*kind)[counted_path(path)];
            }
            return real_op(path, answer);
        };
    };
    using Counts = CountingFileOps::Counts;
    ops.list_folder = counted(&Counts::listings, real.list_folder);
    ops.list_entries = counted(&Counts::listings, real.list_entries);
    ops.entry_type = counted(&Counts::stats, real.entry_type);
    ops.target_type = counted(&Counts::stats, real.target_type);
    ops.file_size = counted(&Counts::stats, real.file_size);
    ops.write_time = counted(&Counts::stats, real.write_time);
    ops.status = counted(&Counts::stats, real.status);
    ops.resolve = [state, real_resolve = real.resolve](const fs::path& path, fs::path& resolved) {
        {
            const std::scoped_lock lock(state->lock);
            ++state->counts.resolves;
        }
        return real_resolve(path, resolved);
    };
    return ops;
}

}  // namespace

std::string counted_path(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    // A trailing slash leaves an empty file name: "maps/data/" becomes "maps/data", so both
    // spellings share one count. The root is its own parent and stays as it is.
    if (normal.filename().empty() && normal.has_parent_path()) normal = normal.parent_path();
    return path_utf8(normal);
}

// state_ is declared before scope_ and so exists when the wrappers are built from it.
CountingFileOps::CountingFileOps() : state_(std::make_shared<State>()), scope_(counting_file_ops(state_)) {}

CountingFileOps::Counts CountingFileOps::counts() const {
    const std::scoped_lock lock(state_->lock);
    return state_->counts;
}

}  // namespace vrn::test
