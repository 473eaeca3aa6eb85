#include "core/store/archive/rawcopy.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "core/base/unicode.hpp"
#include "core/store/archive/shared.hpp"
#include "platform/files.hpp"

namespace vrn::archive_parts {

namespace fs = std::filesystem;

std::uint64_t get_le(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

std::uint64_t get_le(std::string_view s, std::size_t at, int bytes) {
    return get_le(reinterpret_cast<const unsigned char*>(s.data()) + at, bytes);
}

void put_le(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

bool read_at(std::FILE* file, std::uint64_t offset, unsigned char* out, std::size_t size) {
    if (platform::seek_file(file, static_cast<std::int64_t>(offset), SEEK_SET) != 0) return false;
    return std::fread(out, 1, size, file) == size;
}

namespace {

void set_le(std::string& s, std::size_t at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// The values a record keeps in its ZIP64 extra field, in their order there: sizes and offset as
// eight bytes, the disk as four, each only when its own field is all ones.
struct Zip64Values {
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t local_header = 0;
    std::uint64_t disk = 0;
};

// Calls `visit(id, from, end)` for every extra field of the record, in order, until it returns
// false; a field running past the extra fields' end is cut there (`cut_last`) or ends the walk.
template <class Visit>
void for_each_extra(std::string_view rec, bool cut_last, Visit visit) {
    const std::size_t name_end = kCentralHeaderSize + get_le(rec, 28, 2);
    const std::size_t extra_end = name_end + get_le(rec, 30, 2);
    for (std::size_t x = name_end; x + 4 <= extra_end;) {
        std::size_t end = x + 4 + get_le(rec, x + 2, 2);
        if (end > extra_end) {
            if (!cut_last) return;
            end = extra_end;
        }
        if (!visit(static_cast<std::uint16_t>(get_le(rec, x, 2)), x, end)) return;
        x = end;
    }
}

std::optional<Zip64Values> central_values(std::string_view rec) {
    Zip64Values v{get_le(rec, 24, 4), get_le(rec, 20, 4), get_le(rec, 42, 4), get_le(rec, 34, 2)};
    const bool wide[4] = {v.size == kNo32, v.compressed_size == kNo32, v.local_header == kNo32, v.disk == 0xFFFF};
    if (!wide[0] && !wide[1] && !wide[2] && !wide[3]) return v;
    bool complete = false;
    for_each_extra(rec, false, [&](std::uint16_t id, std::size_t x, std::size_t end) {
        if (id != kZip64Field) return true;
        std::size_t f = x + 4;
        std::uint64_t* fields[4] = {&v.size, &v.compressed_size, &v.local_header, &v.disk};
        for (int i = 0; i < 4; ++i) {
            if (!wide[i]) continue;
            const int width = i == 3 ? 4 : 8;
            if (f + static_cast<std::size_t>(width) > end) return false;
            *fields[i] = get_le(rec, f, width);
            f += static_cast<std::size_t>(width);
        }
        complete = true;
        return false;
    });
    if (!complete) return std::nullopt;
    return v;
}

// Where the end records say the central directory lies, read from the file's tail.
struct DirectoryPlace {
    std::uint64_t count = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;  // from `base`
    std::uint64_t end = 0;     // where the records must end: the first end record
};

std::optional<DirectoryPlace> find_directory(std::FILE* file, std::uint64_t base, std::uint64_t file_size) {
    constexpr std::uint64_t kEocd = 22;
    if (file_size < base + kEocd) return std::nullopt;
    const std::uint64_t tail_size = std::min<std::uint64_t>(file_size - base, kEocd + 0xFFFF + 20);
    std::vector<unsigned char> tail(tail_size);
    if (!read_at(file, file_size - tail_size, tail.data(), tail.size())) return std::nullopt;
    std::optional<std::uint64_t> at;  // of the end record, within `tail`
    for (std::uint64_t i = tail_size - kEocd + 1; i-- > 0;) {
        if (get_le(&tail[i], 4) == kEndSignature && i + kEocd + get_le(&tail[i + 20], 2) == tail_size) {
            at = i;
            break;
        }
    }
    if (!at) return std::nullopt;
    const unsigned char* eocd = &tail[*at];
    if (get_le(eocd + 4, 2) != 0 || get_le(eocd + 6, 2) != 0) return std::nullopt;  // split archive
    DirectoryPlace place{get_le(eocd + 10, 2), get_le(eocd + 12, 4), get_le(eocd + 16, 4), file_size - tail_size + *at};
    if (place.count == 0xFFFF || place.size == kNo32 || place.offset == kNo32) {
        if (*at < 20 || get_le(&tail[*at - 20], 4) != kZip64LocatorSignature) return std::nullopt;
        const std::uint64_t z64_offset = base + get_le(&tail[*at - 20 + 8], 8);
        unsigned char z64[56];
        if (z64_offset + sizeof z64 > file_size || !read_at(file, z64_offset, z64, sizeof z64) ||
            get_le(z64, 4) != kZip64EndSignature) {
            return std::nullopt;
        }
        place = {get_le(z64 + 32, 8), get_le(z64 + 40, 8), get_le(z64 + 48, 8), z64_offset};
    }
    return place;
}

// The records of the directory's buffer, each checked to lie whole in it and to name a local
// header within the zip.
bool split_records(CentralDirectory& dir, std::uint64_t count, std::uint64_t base, std::uint64_t file_size) {
    const std::string_view cd(dir.bytes.data(), dir.bytes.size());
    dir.records.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, cd.size() / kCentralHeaderSize)));
    std::size_t pos = 0;
    for (std::uint64_t n = 0; n < count; ++n) {
        if (pos + kCentralHeaderSize > cd.size() || get_le(cd, pos, 4) != kCentralSignature) return false;
        const std::size_t name_len = get_le(cd, pos + 28, 2);
        const std::size_t size = kCentralHeaderSize + name_len + get_le(cd, pos + 30, 2) + get_le(cd, pos + 32, 2);
        if (pos + size > cd.size()) return false;
        CentralRecord r;
        r.bytes = cd.substr(pos, size);
        r.name = cd.substr(pos + kCentralHeaderSize, name_len);
        const auto values = central_values(r.bytes);
        if (!values || values->disk != 0 || values->local_header > file_size - base) return false;
        r.compressed_size = values->compressed_size;
        r.local_header = base + values->local_header;
        dir.records.push_back(r);
        pos += size;
    }
    return true;
}

// The record's ZIP64 extra field when its local header lies at `offset`, after the wide values it
// keeps, then its other extra fields as they were: what a record whose offset does not fit its own
// field carries.
std::string wide_extra_fields(std::string_view rec, const Zip64Values& values, std::uint64_t offset) {
    std::string field;
    if (get_le(rec, 24, 4) == kNo32) put_le(field, values.size, 8);
    if (get_le(rec, 20, 4) == kNo32) put_le(field, values.compressed_size, 8);
    put_le(field, offset, 8);
    if (get_le(rec, 34, 2) == 0xFFFF) put_le(field, values.disk, 4);
    std::string extra;
    put_le(extra, kZip64Field, 2);
    put_le(extra, field.size(), 2);
    extra += field;
    for_each_extra(rec, true, [&](std::uint16_t id, std::size_t x, std::size_t end) {
        if (id != kZip64Field) extra.append(rec, x, end - x);
        return true;
    });
    return extra;
}

// Whether the record can take a local header offset of any size: its extra fields, the ZIP64
// field then among them, still fit their length field.
bool takes_any_offset(std::string_view rec) {
    if (!central_values(rec)) return false;
    std::size_t size = 4 + 8 + (get_le(rec, 24, 4) == kNo32 ? 8 : 0) + (get_le(rec, 20, 4) == kNo32 ? 8 : 0) +
                       (get_le(rec, 34, 2) == 0xFFFF ? 4 : 0);
    for_each_extra(rec, true, [&](std::uint16_t id, std::size_t x, std::size_t end) {
        if (id != kZip64Field) size += end - x;
        return true;
    });
    return size <= 0xFFFF;
}

// Bytes from a local header to the end of its name: what the check reads of each entry.
std::uint64_t header_reach(const CentralRecord& r) { return kLocalHeaderSize + r.name.size(); }

// The pieces of the map's zip the check reads, in file order: from a local header on, every
// following header that ends within kBlock of it, read in one piece (the headers of small entries
// lie side by side, and a read each would cost a system call and a seek per entry).
struct HeaderPiece {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};

std::vector<HeaderPiece> header_pieces(const std::vector<CentralRecord>& records,
                                       const std::vector<std::size_t>& order) {
    std::vector<HeaderPiece> pieces;
    for (const std::size_t i : order) {
        const CentralRecord& r = records[i];
        const std::uint64_t to = r.local_header + header_reach(r);
        if (!pieces.empty() && to - pieces.back().from <= kBlock) {
            pieces.back().to = std::max(pieces.back().to, to);
        } else {
            pieces.push_back({r.local_header, to});
        }
    }
    return pieces;
}

// The entry's local header lies where its record says and names it, and its header, name, extra
// field and data end before `next` (where the next entry or the central directory starts).
bool local_header_fits(const CentralRecord& r, const unsigned char* local, std::uint64_t next) {
    if (get_le(local, 4) != kLocalSignature || get_le(local + 26, 2) != r.name.size() ||
        std::memcmp(local + kLocalHeaderSize, r.name.data(), r.name.size()) != 0) {
        return false;
    }
    const std::uint64_t needed = kLocalHeaderSize + r.name.size() + get_le(local + 28, 2) + r.compressed_size;
    return next - r.local_header >= needed;
}

// The records in the order of their local headers in the file (a zip written in order is so).
std::vector<std::size_t> file_order(const std::vector<CentralRecord>& records) {
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return records[a].local_header < records[b].local_header; });
    return order;
}

// Checks every entry the raw copy moves and finds its span: its bytes from its local header up
// to the next entry. The headers are read in file order, a piece of them at a time.
bool find_spans(RawSource& raw) {
    const std::vector<CentralRecord>& records = raw.dir.records;
    for (const CentralRecord& r : records) {
        if (!takes_any_offset(r.bytes)) return false;
    }
    const std::vector<std::size_t> order = file_order(records);
    const std::vector<HeaderPiece> pieces = header_pieces(records, order);
    // All pieces are asked for at once: read one by one from a cold cache, each would wait for
    // its own fetch, and the system's read-ahead would fetch far past it into the data.
    for (const HeaderPiece& p : pieces) platform::prefetch_file_range(raw.file.get(), p.from, p.to - p.from);
    raw.spans.assign(records.size(), 0);
    std::vector<unsigned char> bytes;
    std::size_t piece = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const CentralRecord& r = records[order[k]];
        // A header inside the central directory is no entry this reader follows (and has no next start).
        if (r.local_header >= raw.dir.offset) return false;
        if (k == 0 || r.local_header + header_reach(r) > pieces[piece].to) {
            if (k > 0) ++piece;
            bytes.resize(pieces[piece].to - pieces[piece].from);
            if (!read_at(raw.file.get(), pieces[piece].from, bytes.data(), bytes.size())) return false;
        }
        // The next start in the file: the first header past this one, or the central directory.
        const auto later =
            std::upper_bound(order.begin() + static_cast<std::ptrdiff_t>(k), order.end(), r.local_header,
                             [&](std::uint64_t at, std::size_t i) { return at < records[i].local_header; });
        const std::uint64_t next = later == order.end() ? raw.dir.offset : records[*later].local_header;
        if (!local_header_fits(r, bytes.data() + (r.local_header - pieces[piece].from), next)) return false;
        raw.spans[order[k]] = next - r.local_header;
    }
    return true;
}

}  // namespace

std::optional<CentralDirectory> read_central_directory(std::FILE* file, std::uint64_t base, std::uint64_t file_size) {
    const auto place = find_directory(file, base, file_size);
    if (!place) return std::nullopt;
    CentralDirectory dir;
    dir.offset = base + place->offset;
    if (dir.offset > place->end || place->end - dir.offset != place->size || place->size > (std::uint64_t{1} << 30))
        return std::nullopt;
    dir.bytes.resize(place->size);
    if (!read_at(file, dir.offset, reinterpret_cast<unsigned char*>(dir.bytes.data()), dir.bytes.size()))
        return std::nullopt;
    if (!split_records(dir, place->count, base, file_size)) return std::nullopt;
    return dir;
}

bool append_moved_record(std::string& out, std::string_view rec, std::uint64_t offset) {
    const std::size_t at = out.size();
    if (get_le(rec, 42, 4) != kNo32 && offset < kNo32) {
        out.append(rec);
        set_le(out, at + 42, offset, 4);
        return true;
    }
    const auto values = central_values(rec);
    if (!values) return false;
    const std::string extra = wide_extra_fields(rec, *values, offset);
    if (extra.size() > 0xFFFF) return false;
    const std::size_t name_end = kCentralHeaderSize + get_le(rec, 28, 2);
    const std::size_t extra_end = name_end + get_le(rec, 30, 2);
    out.append(rec.substr(0, name_end));
    out += extra;
    out.append(rec.substr(extra_end));
    set_le(out, at + 30, extra.size(), 2);
    set_le(out, at + 42, kNo32, 4);
    if (get_le(out, at + 6, 2) < kZip64Version) set_le(out, at + 6, kZip64Version, 2);
    return true;
}

std::optional<DeclaredEntry> declared_by(std::string_view rec) {
    const auto values = central_values(rec);
    if (!values) return std::nullopt;
    return DeclaredEntry{static_cast<std::uint32_t>(get_le(rec, 16, 4)), values->size, values->compressed_size,
                         static_cast<std::uint16_t>(get_le(rec, 10, 2))};
}

bool name_reads_as_it_lies(const CentralRecord& r) {
    if (r.name.find('\0') != std::string_view::npos || !is_valid_utf8(r.name)) return false;
    bool own_field = false;
    for_each_extra(r.bytes, false, [&](std::uint16_t id, std::size_t, std::size_t) {
        own_field = id == kUnicodePathField;
        return !own_field;
    });
    return !own_field;
}

bool records_match_libzip(const RawSource& raw, zip_t* src, std::span<const DeclaredEntry> declared) {
    if (declared.size() != raw.dir.records.size()) return false;
    for (std::size_t i = 0; i < raw.dir.records.size(); ++i) {
        const CentralRecord& r = raw.dir.records[i];
        const char* name = zip_get_name(src, i, ZIP_FL_ENC_RAW);
        if (name == nullptr || r.name != name || declared[i].compressed_size != r.compressed_size) return false;
    }
    return true;
}

std::optional<RawSource> open_raw_source(const fs::path& zip) {
    RawSource raw;
    raw.file.reset(platform::open_file(zip, false));
    if (!raw.file) return std::nullopt;
    std::error_code ec;
    raw.file_size = fs::file_size(zip, ec);
    if (ec) return std::nullopt;
    auto dir = read_central_directory(raw.file.get(), 0, raw.file_size);
    if (!dir) return std::nullopt;
    raw.dir = std::move(*dir);
    if (!find_spans(raw)) return std::nullopt;
    return raw;
}

void append_directory_end(std::string& out, std::uint64_t count, std::uint64_t offset) {
    const std::uint64_t size = out.size();
    const bool wide = count >= 0xFFFF || size >= kNo32 || offset >= kNo32;
    if (wide) {
        const std::uint64_t z64_at = offset + size;
        put_le(out, kZip64EndSignature, 4);
        put_le(out, 44, 8);  // the record's size after this field
        put_le(out, kZip64Version, 2);
        put_le(out, kZip64Version, 2);
        put_le(out, 0, 4);
        put_le(out, 0, 4);
        put_le(out, count, 8);
        put_le(out, count, 8);
        put_le(out, size, 8);
        put_le(out, offset, 8);
        put_le(out, kZip64LocatorSignature, 4);
        put_le(out, 0, 4);
        put_le(out, z64_at, 8);
        put_le(out, 1, 4);
    }
    put_le(out, kEndSignature, 4);
    put_le(out, 0, 4);
    put_le(out, std::min<std::uint64_t>(count, 0xFFFF), 2);
    put_le(out, std::min<std::uint64_t>(count, 0xFFFF), 2);
    put_le(out, std::min(size, kNo32), 4);
    put_le(out, std::min(offset, kNo32), 4);
    put_le(out, 0, 2);
}

}  // namespace vrn::archive_parts
