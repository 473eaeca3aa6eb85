// The check of a rebuilt zip before it replaces the map's zip.

#include <zip.h>

#include <cstring>
#include <string>
#include <system_error>

#include "core/base/files.hpp"
#include "core/store/archive/rebuild.hpp"
#include "platform/files.hpp"

namespace vrn::archive_parts {

namespace fs = std::filesystem;

namespace {

// Every run of raw-copied entries starts with its first entry's local header where the central
// directory places it. Within a run the entries keep the distances they had in the map's zip,
// whose local headers were checked before the copy, so this places every copied header.
bool runs_in_place(const fs::path& temp_zip, const std::vector<RunStart>& runs) {
    FilePtr file(platform::open_file(temp_zip, false));
    if (!file) return false;
    for (const RunStart& run : runs) {
        unsigned char local[kLocalHeaderSize];
        if (!read_at(file.get(), run.local_header, local, sizeof local) || get_le(local, 4) != kLocalSignature ||
            get_le(local + 26, 2) != run.raw_name.size()) {
            return false;
        }
        std::string name(run.raw_name.size(), '\0');
        if (std::fread(name.data(), 1, name.size(), file.get()) != name.size() || name != run.raw_name) return false;
    }
    return true;
}

// After a raw copy: the central directory read back from the rebuilt zip is the one written,
// every record as it was meant in order, each declaring the sums its entry must declare.
bool raw_directory_in_place(const fs::path& temp_zip, const BuiltZip& built) {
    FilePtr file(platform::open_file(temp_zip, false));
    std::error_code ec;
    const std::uint64_t size = fs::file_size(temp_zip, ec);
    if (!file || ec) return false;
    const auto dir = read_central_directory(file.get(), 0, size);
    if (!dir || dir->offset != built.directory_at || dir->records.size() != built.records ||
        built.declared.size() != built.records || dir->bytes.size() != built.records_size ||
        std::memcmp(dir->bytes.data(), built.directory.data(), built.records_size) != 0) {
        return false;
    }
    for (std::size_t i = 0; i < built.records; ++i) {
        const auto declared = declared_by(dir->records[i].bytes);
        if (!declared || *declared != built.declared[i]) return false;
    }
    return true;
}

}  // namespace

bool verify_rebuilt(const fs::path& temp_zip, const BuiltZip& built) {
    if (built.runs) return runs_in_place(temp_zip, *built.runs) && raw_directory_in_place(temp_zip, built);
    const std::vector<std::string>& names = built.names;
    auto opened = open_zip_for_copy(temp_zip, ZIP_RDONLY | ZIP_CHECKCONS);
    if (!opened) return false;
    const ZipPtr& archive = opened->archive;
    if (zip_get_num_entries(archive.get(), 0) != static_cast<zip_int64_t>(names.size()) ||
        built.declared.size() != names.size()) {
        return false;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto name = entry_name(archive.get(), i);
        if (!name || *name != names[i]) return false;
        zip_stat_t st;
        const DeclaredEntry& was = built.declared[i];
        if (zip_stat_index(archive.get(), i, 0, &st) < 0 || st.crc != was.crc || st.size != was.size ||
            st.comp_size != was.compressed_size || st.comp_method != was.method) {
            return false;
        }
    }
    return true;
}

bool rebuilt_is_sound(const fs::path& temp_zip, const BuiltZip& built) {
    return built.verified ? *built.verified : verify_rebuilt(temp_zip, built);
}

}  // namespace vrn::archive_parts
