#pragma once
// A scratch folder of one piece of work (a conversion, a picture on its way to a layer): made
// empty when taken and removed, with what is in it, however the work ends.

#include <filesystem>
#include <string_view>

#include "core/base/error.hpp"

namespace vrn {

class ScratchFolder {
public:
    // The folder at `path`, made when missing and emptied of what earlier work left there.
    static Result<ScratchFolder> at(std::filesystem::path path);
    // A folder of its own in the system's temporary folder, named after this process, `purpose` and
    // a count, so that two pieces of work never share one.
    static Result<ScratchFolder> temporary(std::string_view purpose);

    ScratchFolder(ScratchFolder&& other) noexcept;
    ScratchFolder& operator=(ScratchFolder&& other) noexcept;
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();

    const std::filesystem::path& path() const { return path_; }
    // A file of that name inside it.
    std::filesystem::path file(std::string_view name) const;

private:
    explicit ScratchFolder(std::filesystem::path path) : path_(std::move(path)) {}
    void remove();

    std::filesystem::path path_;
};

}  // namespace vrn
