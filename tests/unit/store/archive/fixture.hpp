#pragma once
// What the tests of the zip handling share: a zipped map extracted into its working copy, the text
// its layers hold, and a limit on the size of written files, or a stream, that stands for a full disk.

#ifdef __linux__
#include <sys/resource.h>
#endif

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "core/base/fileops.hpp"
#include "core/store/archive/archive.hpp"
#include "core/store/worklock.hpp"
#include "support/system/filetimes.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/zips.hpp"

namespace {

inline std::string foliage_text(std::size_t n) {
    std::string s;
    while (s.size() < n) s += "<foliageType name=\"wheat\" density=\"" + std::to_string(s.size() % 97) + "\"/>\n";
    s.resize(n);
    return s;
}

// A zipped map extracted into its working copy, the way every map command starts.
struct ZippedMap {
    vrn::test::TempDir dir;
    std::filesystem::path zip = dir / "MyMap.zip";
    std::filesystem::path work = dir / "work" / "MyMap-1";
    std::filesystem::path stamp = vrn::path_with_suffix(work, vrn::stamp_suffix);
    std::filesystem::path temp_zip = vrn::path_with_suffix(work, vrn::sync_zip_suffix);
    std::filesystem::path new_zip = vrn::path_with_suffix(zip, vrn::new_zip_suffix);
    std::string big = vrn::test::random_bytes(300'000, 7);

    explicit ZippedMap(bool stored = false) {
        vrn::test::make_zip(zip,
                            {{"modDesc.xml", "<modDesc/>"},
                             {"MAPS/Map.XML", "<map old=\"1\"/>"},
                             {"maps/data/", ""},
                             {"maps/data/big.bin", big},
                             {"gone.txt", "to be deleted"},
                             {"maps/config/fields.xml", foliage_text(20'000)}},
                            stored);
        vrn::test::set_write_time(zip, std::chrono::milliseconds(1'600'000'000'000));
        auto ok = vrn::ensure_working_copy(vrn::WorkLock::take(), zip, work);
        if (!ok) throw std::runtime_error(ok.error().message());
    }
};

#ifdef __linux__
// Files may grow to a limit only, as on a full disk; writes beyond it fail with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }

private:
    rlimit previous_{};
    void (*previous_handler_)(int) = nullptr;
};

// The real table, but the files it opens for writing where `picks` says are made and then written
// through a stream on /dev/full, whose every write fails as a full disk's does (ENOSPC).
inline vrn::FileOps full_disk_for(std::function<bool(const std::filesystem::path&)> picks) {
    vrn::FileOps ops = vrn::real_file_ops();
    ops.open_for_writing = [picks = std::move(picks), real = ops.open_for_writing](const std::filesystem::path& path,
                                                                                   vrn::FilePtr& opened) {
        if (std::error_code ec = real(path, opened); ec || !picks(path)) return ec;
        opened.reset(std::fopen("/dev/full", "wb"));
        return opened ? std::error_code() : std::error_code(errno, std::generic_category());
    };
    return ops;
}
#endif

}  // namespace
