/*
 * Points LOCALAPPDATA at a test's folder and restores the former state on destruction, removing
 * the variable if it was unset before.
 */
#include "support/appdata.hpp"

#include <cstdlib>

namespace vrn::test {

LocalAppData::LocalAppData(const std::filesystem::path& local) {
    if (const char* v = std::getenv("LOCALAPPDATA")) saved_ = v;
    ::setenv("LOCALAPPDATA", local.c_str(), 1);
}

LocalAppData::~LocalAppData() {
    if (saved_)
        ::setenv("LOCALAPPDATA", saved_->c_str(), 1);
    else
        ::unsetenv("LOCALAPPDATA");
}

}  // namespace vrn::test
