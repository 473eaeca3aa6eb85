#pragma once
// Body of the content scan command and its row: the open map's content, its crop layer and the
// content library, read under the work lock. Nothing is written.

#include <span>
#include <string>

#include "app/bridge.hpp"
#include "core/base/error.hpp"
#include "core/content/contentscan.hpp"
#include "core/store/worklock.hpp"

namespace vrn::commands {

// The scanned pack is dropped; only the answer goes back.
Result<ContentScan> content_scan(const WorkLock& lock, const std::string& id);

std::span<const CommandRow> content_commands();

}  // namespace vrn::commands
