#pragma once
// Looking at files the way the store tests do.

#include <filesystem>

namespace vrn::test {

// Whether anything is at the path, a link that leads nowhere included.
bool entry_present(const std::filesystem::path& p);

}  // namespace vrn::test
