#include "support/system/tempdir.hpp"

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace vrn::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "vrn-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) +
                                 "-" + std::to_string(rd() % 100000);
        // The test's folder lies one level down in a folder of its own, so that what a test puts
        // beside it ("../outside" of a map that must not be left) goes with it too.
        std::error_code ec;
        if (fs::create_directory(base / name, ec) && fs::create_directory(base / name / name, ec)) {
            outer_ = base / name;
            path_ = outer_ / name;
            return;
        }
    }
    throw std::runtime_error("could not create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only entries behind; make them writable so the removal succeeds.
    for (auto it = fs::recursive_directory_iterator(outer_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code ignore;
        if (!it->is_symlink(ignore)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignore);
    }
    fs::remove_all(outer_, ec);
}

fs::path TempDir::write(std::string_view rel, std::string_view bytes) const {
    const fs::path p = *this / rel;
    write_bytes(p, bytes);
    return p;
}

std::string TempDir::read(std::string_view rel) const { return read_bytes(*this / rel); }

void write_bytes(const fs::path& path, std::string_view bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("could not write " + path.string());
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vrn::test
