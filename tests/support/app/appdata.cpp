/*
 * Replaces the process's LOCALAPPDATA on construction and restores its earlier state on
 * destruction.
 */
#include "support/app/appdata.hpp"

#include <cstdlib>

#include "core/base/pathtext.hpp"

namespace vrn::test {

namespace {

void set_local_app_data(const std::string& value) {
#ifdef _WIN32
    ::_putenv_s("LOCALAPPDATA", value.c_str());
#else
    ::setenv("LOCALAPPDATA", value.c_str(), 1);
#endif
}

// Windows has no unset: an empty value removes the variable there.
void unset_local_app_data() {
#ifdef _WIN32
    ::_putenv_s("LOCALAPPDATA", "");
#else
    ::unsetenv("LOCALAPPDATA");
#endif
}

}  // namespace

LocalAppData::LocalAppData(const std::filesystem::path& local) {
    // Copied before the overwrite, which may invalidate getenv's pointer.
    if (const char* v = std::getenv("LOCALAPPDATA")) saved_ = v;
    set_local_app_data(path_utf8(local));
}

LocalAppData::~LocalAppData() {
    // An empty saved_ means the variable was not set, so it is removed again.
    if (saved_)
        set_local_app_data(*saved_);
    else
        unset_local_app_data();
}

}  // namespace vrn::test
