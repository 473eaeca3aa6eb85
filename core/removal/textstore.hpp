#pragma once
// The texts of the map files one removal reads and edits. Every edit reads a file's current text
// here and puts its result back, so later edits see earlier ones; nothing reaches the disk until
// the run writes what `changed` lists.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/content/sync/state.hpp"

namespace vrn {

class TextStore {
public:
    // The file's current text: read from disk (and remembered as first read) on first use. A read
    // failure is returned unchanged and nothing is remembered.
    Result<std::string> text(const std::filesystem::path& path);

    // Gives the file a new current text; a path never read has no first-read text.
    void put(const std::filesystem::path& path, std::string text);

    // (path, text) of every file whose current text differs from its first-read one, or that was
    // never read, in path order (component by component).
    std::vector<std::pair<std::filesystem::path, std::string>> changed() const;

    // The current text of mod_dir / rel_path without remembering anything; none when unreadable.
    std::optional<std::string> peek(const std::filesystem::path& mod_dir, std::string_view rel_path) const;

private:
    DocCache cache_;
};

}  // namespace vrn
