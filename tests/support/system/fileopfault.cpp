/*
 * Wraps the real file-operation table so that each replaced entry first asks a fault description
 * whether its call is to fail. A wrapper describes the call as a FileOpCall, picked() matches and
 * counts it, and the wrapper turns a hit into an error or a half-length result, or else passes the
 * call on. The fault and its counters live in a State shared with the FailingFileOps object. A
 * wrapper must ask just once per call, as each matching question moves the step count on.
 */
#include "support/system/fileopfault.hpp"

#include <cstdio>
#include <string_view>
#include <utility>

namespace vrn::test {

namespace fs = std::filesystem;

namespace {

// Calls that fail only where a fault's `where` picks them.
bool only_when_picked(FileOpKind kind) {
    return kind == FileOpKind::EntryType || kind == FileOpKind::TargetType || kind == FileOpKind::FileSize ||
           kind == FileOpKind::WriteTime || kind == FileOpKind::ListFolder || kind == FileOpKind::SetPermissions ||
           kind == FileOpKind::OpenForWriting || kind == FileOpKind::ListEntries || kind == FileOpKind::Status ||
           kind == FileOpKind::Resolve;
}

// Whether the fault picks this call; counts it when it does.
bool picked(FailingFileOps::State& state, const FileOpCall& call) {
    const FileOpFault& fault = state.fault;
    // A call that does not match leaves before the count. Without `where`, step 3 is therefore the
    // third change to the disk, however many questions about files came in between.
    if (fault.where ? !fault.where(call) : only_when_picked(call.kind)) return false;
    // The number comes from the atomic increment itself, so calls on several threads each get
    // their own; reading the counter again could give another call's.
    const std::size_t step = ++state.steps;
    // With step 3, Once fails call 3 alone and FromThenOn fails 3, 4, 5 and so on; step 0 fails
    // each matching call.
    const bool fails =
        fault.step == 0 || step == fault.step || (fault.mode == FaultMode::FromThenOn && step > fault.step);
    if (fails) ++state.failures;
    return fails;
}

// Whether this call fails; counts it when the fault picks it.
std::error_code injected_fault(FailingFileOps::State& state, const FileOpCall& call) {
    // An empty code tells the wrapper to go on to the real operation.
    if (!picked(state, call)) return {};
    return std::make_error_code(state.fault.error);
}

// A copy or write the fault picks for a short result: its first half arrives, and it succeeds.
bool cut_short(FailingFileOps::State& state, const FileOpCall& call) {
    // The effect is tested first, so a fault of the other effect is not counted here.
    return state.fault.effect == FaultEffect::Short && picked(state, call);
}

// A stream that takes every write and keeps none of it: the system's null device.
std::FILE* open_null_device() {
#ifdef _WIN32
    return std::fopen("NUL", "wb");
#else
    return std::fopen("/dev/null", "wb");
#endif
}

std::function<std::error_code(const fs::path&, FilePtr&)> opening_for_writing(
    const std::shared_ptr<FailingFileOps::State>& state,
    std::function<std::error_code(const fs::path&, FilePtr&)> real_open) {
    return [state, real_open = std::move(real_open)](const fs::path& path, FilePtr& opened) {
        const fs::path none;
        if (!picked(*state, {FileOpKind::OpenForWriting, path, none})) return real_open(path, opened);
        if (state->fault.effect != FaultEffect::Short) return std::make_error_code(state->fault.error);
        // The real open runs first for what it does to the file at the path, and its own failure
        // is passed on. Its stream is then swapped for the null device, so the caller's writes go
        // nowhere.
        if (std::error_code ec = real_open(path, opened)) return ec;
        opened.reset(open_null_device());
        // Without a null device there is no stream to hand back, so this must not report success.
        return opened ? std::error_code() : std::make_error_code(std::errc::io_error);
    };
}

FileOps faulty_file_ops(const std::shared_ptr<FailingFileOps::State>& state) {
    const FileOps real = real_file_ops();
    const fs::path none;
    // Starting from a copy of the real table leaves the entries not replaced below passing
    // straight through.
    FileOps ops = real;
    auto one_path = [state, none](FileOpKind kind, auto real_op) {
        return [state, none, kind, real_op](const fs::path& path) {
            if (std::error_code ec = injected_fault(*state, {kind, path, none})) return ec;
            return real_op(path);
        };
    };
    auto two_paths = [state](FileOpKind kind, auto real_op) {
        return [state, kind, real_op](const fs::path& from, const fs::path& to) {
            // The order turns round here: the operation takes source then target, while FileOpCall
            // wants the changed entry first.
            if (std::error_code ec = injected_fault(*state, {kind, to, from})) return ec;
            return real_op(from, to);
        };
    };
    ops.rename = two_paths(FileOpKind::Rename, real.rename);
    ops.copy_file = [state, real_copy = real.copy_file](const fs::path& from, const fs::path& to) {
        const FileOpCall call{FileOpKind::Copy, to, from};
        // The two effects take separate branches so that each copy is counted once, by
        // injected_fault() here or by cut_short() below.
        if (state->fault.effect != FaultEffect::Short) {
            if (std::error_code ec = injected_fault(*state, call)) return ec;
            return real_copy(from, to);
        }
        if (!cut_short(*state, call)) return real_copy(from, to);
        std::error_code ec;
        // Size and trimming use std::filesystem directly, so they do not pass through the table
        // and add no steps.
        const std::uintmax_t size = fs::file_size(from, ec);
        if (ec) return ec;
        if ((ec = real_copy(from, to))) return ec;
        // The whole file is copied and then cut: 9 bytes leave 4, and a file of 0 or 1 byte ends
        // up empty.
        fs::resize_file(to, size / 2, ec);
        return ec;
    };
    ops.remove = one_path(FileOpKind::Remove, real.remove);
    ops.remove_all = one_path(FileOpKind::RemoveAll, real.remove_all);
    ops.create_directories = one_path(FileOpKind::CreateDirectories, real.create_directories);
    // Written out by itself because the permissions are a second argument that one_path() does not
    // carry.
    ops.set_permissions = [state, none, real_set = real.set_permissions](const fs::path& path, fs::perms perms) {
        if (std::error_code ec = injected_fault(*state, {FileOpKind::SetPermissions, path, none})) return ec;
        return real_set(path, perms);
    };
    ops.sync_folder = one_path(FileOpKind::SyncFolder, real.sync_folder);
    ops.sync_tree = one_path(FileOpKind::SyncTree, real.sync_tree);
    // A question that fails answers nothing.
    auto question = [state, none](FileOpKind kind, auto real_op) {
        return [state, none, kind, real_op](const fs::path& path, auto& answer) {
            if (std::error_code ec = injected_fault(*state, {kind, path, none})) return ec;
            return real_op(path, answer);
        };
    };
    ops.entry_type = question(FileOpKind::EntryType, real.entry_type);
    ops.target_type = question(FileOpKind::TargetType, real.target_type);
    ops.file_size = question(FileOpKind::FileSize, real.file_size);
    ops.write_time = question(FileOpKind::WriteTime, real.write_time);
    ops.list_folder = question(FileOpKind::ListFolder, real.list_folder);
    ops.list_entries = question(FileOpKind::ListEntries, real.list_entries);
    ops.status = question(FileOpKind::Status, real.status);
    ops.resolve = question(FileOpKind::Resolve, real.resolve);
    ops.write_file = [state, none, real_write = real.write_file](const fs::path& path, std::string_view bytes) {
        const FileOpCall call{FileOpKind::WriteFile, path, none};
        if (state->fault.effect != FaultEffect::Short) {
            if (std::error_code ec = injected_fault(*state, call)) return ec;
            return real_write(path, bytes);
        }
        // Half is rounded down, so 9 bytes write the first 4, and the result is whatever the real
        // write reports.
        if (cut_short(*state, call)) return real_write(path, bytes.substr(0, bytes.size() / 2));
        return real_write(path, bytes);
    };
    ops.write_streamed = [state, none, real_write = real.write_streamed](const fs::path& path,
                                                                         const ByteProducer& produce) {
        // Asked once for the whole stream, so a streamed write is one step however many pieces it
        // has.
        if (!picked(*state, {FileOpKind::WriteStreamed, path, none})) return real_write(path, produce);
        const bool cut = state->fault.effect == FaultEffect::Short;
        const std::error_code error = std::make_error_code(state->fault.error);
        // Failing after the first piece is written leaves a part-written file to clean up.
        return real_write(path, [&](const ByteSink& sink) {
            return produce([&](std::string_view piece) {
                // Each piece is halved by itself: pieces of 10 and 6 bytes give 5 and 3, so the
                // file is not simply the first half of the content.
                if (cut) return sink(piece.substr(0, piece.size() / 2));
                // An error from the real sink comes before the injected one.
                if (std::error_code ec = sink(piece)) return ec;
                return error;
            });
        });
    };
    ops.open_for_writing = opening_for_writing(state, real.open_for_writing);
    return ops;
}

}  // namespace

std::function<bool(const FileOpCall&)> calls_of(FileOpKind kind) {
    return [kind](const FileOpCall& call) { return call.kind == kind; };
}

std::function<bool(const FileOpCall&)> calls_of(FileOpKind kind, fs::path filename) {
    return [kind, filename = std::move(filename)](const FileOpCall& call) {
        // Only the last part of the path is compared, so "a/x.xml" and "b/x.xml" both match
        // "x.xml".
        return call.kind == kind && call.path.filename() == filename;
    };
}

std::function<bool(const FileOpCall&)> calls_on(FileOpKind kind, fs::path path) {
    // The paths are compared as written, without asking the disk: "a/../b" does not match "b", so
    // a test must spell the path as the caller does.
    return [kind, path = std::move(path)](const FileOpCall& call) { return call.kind == kind && call.path == path; };
}

std::function<bool(const FileOpCall&)> calls_onto(fs::path path) {
    return [path = std::move(path)](const FileOpCall& call) {
        // The path of a rename or copy is its target, so moving this file away is not picked.
        return call.path == path && (call.kind == FileOpKind::Rename || call.kind == FileOpKind::Copy);
    };
}

FailingFileOps::FailingFileOps(FileOpFault fault)
    : state_(std::make_shared<State>(std::move(fault))), scope_(faulty_file_ops(state_)) {}

}  // namespace vrn::test
