#pragma once
// Points LOCALAPPDATA, and with it the data folder, at a test's own folder; the old value comes
// back when the object goes.

#include <filesystem>
#include <optional>
#include <string>

namespace vrn::test {

class LocalAppData {
public:
    explicit LocalAppData(const std::filesystem::path& local);
    ~LocalAppData();
    LocalAppData(const LocalAppData&) = delete;
    LocalAppData& operator=(const LocalAppData&) = delete;

private:
    std::optional<std::string> saved_;
};

}  // namespace vrn::test
