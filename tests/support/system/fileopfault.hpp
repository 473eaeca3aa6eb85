#pragma once
// Makes chosen operations of the file-operation table fail, for as long as the object lives, so a
// test can cut a change off at any step: the n-th operation, once or from then on, or every
// operation a predicate picks; a copy or write can instead come out short and report success.
// Unpicked, only operations that change the disk's files and folders count; setting permission
// bits, opening a file for writing and the questions (what is at a path, a size, a time, a
// folder's entries, where a path leads) fail only where `where` picks them; free_space is passed through. The calls
// may come from several threads at once (an extraction writes its files side by side).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <utility>

#include "core/base/fileops.hpp"

namespace vrn::test {

enum class FileOpKind : std::uint8_t {
    Rename,
    Copy,
    Remove,
    RemoveAll,
    CreateDirectories,
    SetPermissions,
    WriteFile,
    WriteStreamed,
    OpenForWriting,
    SyncFolder,
    SyncTree,
    EntryType,
    TargetType,
    FileSize,
    WriteTime,
    ListFolder,
    ListEntries,
    Status,
    Resolve
};

// One call as the table sees it: `path` is the entry changed (a rename's or copy's target),
// `from` the source of a rename or copy, else empty.
struct FileOpCall {
    FileOpKind kind;
    const std::filesystem::path& path;
    const std::filesystem::path& from;
};

enum class FaultMode : std::uint8_t {
    Once,        // only the chosen step fails
    FromThenOn,  // the chosen step and every one after it fail
};

enum class FaultEffect : std::uint8_t {
    Error,  // the call does nothing and fails with `error`; a streamed write fails part way, its
            // first piece written
    Short,  // a copy or write puts only the first half of its bytes at the target and reports success
            // (as a system copy can on a disk that fills part way; a streamed write the first half of
            // each piece); an open makes the file empty and hands back a stream whose writes all
            // succeed and never reach it; other kinds fail as for Error
};

struct FileOpFault {
    // The step that fails, counting from 1 the calls that `where` picks (all calls that change the
    // disk when unset);
    // 0 fails every picked call.
    std::size_t step = 0;
    FaultMode mode = FaultMode::Once;
    std::function<bool(const FileOpCall&)> where = {};
    std::errc error = std::errc::io_error;
    FaultEffect effect = FaultEffect::Error;
};

// Picks calls of one kind, or calls of one kind on one file name.
std::function<bool(const FileOpCall&)> calls_of(FileOpKind kind);
std::function<bool(const FileOpCall&)> calls_of(FileOpKind kind, std::filesystem::path filename);
// Picks calls of one kind on one whole path.
std::function<bool(const FileOpCall&)> calls_on(FileOpKind kind, std::filesystem::path path);
// Picks the renames and copies onto one whole path (a rebuilt zip put in place, say).
std::function<bool(const FileOpCall&)> calls_onto(std::filesystem::path path);

class FailingFileOps {
public:
    explicit FailingFileOps(FileOpFault fault);
    FailingFileOps(const FailingFileOps&) = delete;
    FailingFileOps& operator=(const FailingFileOps&) = delete;

    // Picked calls seen so far, and failures injected.
    std::size_t steps() const { return state_->steps; }
    std::size_t failures() const { return state_->failures; }

    struct State {
        explicit State(FileOpFault f) : fault(std::move(f)) {}

        FileOpFault fault;
        std::atomic<std::size_t> steps = 0;
        std::atomic<std::size_t> failures = 0;
    };

private:
    std::shared_ptr<State> state_;
    ScopedFileOps scope_;
};

}  // namespace vrn::test
