#pragma once
// An environment variable set for the length of a test, and put back afterwards.

#include <cstdlib>
#include <optional>
#include <string>

namespace vrn::test {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(name, value.c_str());
    }
    ~ScopedEnv() {
        if (old_)
            set(name_, old_->c_str());
        else
            unset(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Windows' C runtime sets the process's own environment too, which the platform reads.
#ifdef _WIN32
    static void set(const char* name, const char* value) { ::_putenv_s(name, value); }
    static void unset(const char* name) { ::_putenv_s(name, ""); }
#else
    static void set(const char* name, const char* value) { ::setenv(name, value, 1); }
    static void unset(const char* name) { ::unsetenv(name); }
#endif
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace vrn::test
