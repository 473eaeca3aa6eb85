/*
 * Takes the text of each file in two forms when constructed, then compares the texts reported by
 * the XML watch with both, so a parse is recognised by content and not by path.
 */
#include "support/system/parsecount.hpp"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/base/files.hpp"

namespace vrn::test {

namespace {

std::string bytes_of(const std::filesystem::path& file) {
    auto bytes = read_file(file, ReadKind::Text);
    if (!bytes) throw std::runtime_error("cannot read " + file.string());
    return std::move(*bytes);
}

}  // namespace

ParseCount::ParseCount(const std::vector<std::filesystem::path>& files)
    : watch_([this](std::string_view text) {
          // One parse adds at most one to a file, even when both forms are equal, but files with
          // identical text are all counted.
          for (Watched& file : watched_)
              if (text == file.plain || text == file.for_editing) ++file.parses;
      }) {
    for (const auto& file : files) {
        const std::string bytes = bytes_of(file);
        watched_.push_back({file, text_from_bytes(bytes), text_doc_from_bytes(bytes).text, 0});
    }
}

std::size_t ParseCount::of(const std::filesystem::path& file) const {
    // Paths are compared as given, so another spelling of a watched file throws.
    const auto found = std::ranges::find(watched_, file, &Watched::path);
    if (found == watched_.end()) throw std::invalid_argument("not watched: " + file.string());
    return found->parses;
}

}  // namespace vrn::test
