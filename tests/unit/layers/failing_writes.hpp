#pragma once
// File-operation faults for the layer tests: the n-th write of a map file fails (a backup's
// manifest.json is written through the same table and never counts), or nothing can be
// written at all.

#include <system_error>

#include "support/system/fileopfault.hpp"

namespace vrn::test {

// Counting from 0.
inline FileOpFault failing_map_write(int failing) {
    return {.step = static_cast<std::size_t>(failing) + 1,
            .where =
                [](const FileOpCall& call) {
                    return call.kind == FileOpKind::WriteFile && call.path.filename() != "manifest.json";
                },
            .error = std::errc::no_space_on_device};
}

inline FileOpFault failing_everything() { return {.error = std::errc::read_only_file_system}; }

}  // namespace vrn::test
