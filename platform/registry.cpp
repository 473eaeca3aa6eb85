#include "platform/registry.hpp"

// Linux has no registry: nothing is installed there in its sense.
namespace vrn::platform {

std::vector<UninstallEntry> uninstall_entries() { return {}; }

std::optional<std::string> registry_text(RegistryRoot, std::string_view, std::string_view, RegistryView) {
    return std::nullopt;
}

}  // namespace vrn::platform
