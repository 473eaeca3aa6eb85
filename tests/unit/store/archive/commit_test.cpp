#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif
#ifdef __linux__
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/progress.hpp"
#include "core/formats/zipread.hpp"
#include "core/store/archive/archive.hpp"
#include "support/system/fileopfault.hpp"
#include "support/system/links.hpp"
#include "support/system/hostcodes.hpp"
#include "support/system/filetimes.hpp"
#include "support/system/tempdir.hpp"
#include "support/maps/store_files.hpp"
#include "support/formats/zips.hpp"
#include "unit/store/archive/fixture.hpp"

using namespace vrn;
using vrn::test::read_bytes;
using vrn::test::TempDir;
using vrn::test::write_bytes;
namespace fs = std::filesystem;

namespace {

// ---- a reader of the raw zip records, to see what the rebuilt zip really holds ----

std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b.at(at + static_cast<std::size_t>(i)));
    return v;
}

struct RawEntry {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    std::uint8_t made_by_os = 0;
    std::uint32_t external_attrs = 0;
    std::string compressed;    // the entry's data bytes as stored
    bool local_zip64 = false;  // the local header carries the ZIP64 extra field
};

// Central directory entries in order (small zips only: no ZIP64 sizes or offsets).
std::vector<RawEntry> raw_entries(const fs::path& zip) {
    const std::string b = read_bytes(zip);
    std::size_t eocd = b.rfind(std::string("PK\x05\x06", 4));
    if (eocd == std::string::npos) throw std::runtime_error("no end record");
    const std::size_t count = le(b, eocd + 10, 2);
    std::size_t at = le(b, eocd + 16, 4);
    std::vector<RawEntry> out;
    for (std::size_t i = 0; i < count; ++i) {
        RawEntry e;
        e.made_by_os = static_cast<std::uint8_t>(le(b, at + 5, 1));
        e.flags = static_cast<std::uint16_t>(le(b, at + 8, 2));
        e.method = static_cast<std::uint16_t>(le(b, at + 10, 2));
        e.dos_time = static_cast<std::uint16_t>(le(b, at + 12, 2));
        e.dos_date = static_cast<std::uint16_t>(le(b, at + 14, 2));
        const std::size_t csize = le(b, at + 20, 4);
        const std::size_t name_len = le(b, at + 28, 2);
        const std::size_t extra_len = le(b, at + 30, 2);
        const std::size_t comment_len = le(b, at + 32, 2);
        e.external_attrs = le(b, at + 38, 4);
        const std::size_t local = le(b, at + 42, 4);
        e.name = b.substr(at + 46, name_len);
        const std::size_t lname = le(b, local + 26, 2);
        const std::size_t lextra = le(b, local + 28, 2);
        for (std::size_t x = local + 30 + lname; x + 4 <= local + 30 + lname + lextra;) {
            if (le(b, x, 2) == 0x0001) e.local_zip64 = true;
            x += 4 + le(b, x + 2, 2);
        }
        e.compressed = b.substr(local + 30 + lname + lextra, csize);
        out.push_back(std::move(e));
        at += 46 + name_len + extra_len + comment_len;
    }
    return out;
}

std::vector<std::string> names_of(const std::vector<RawEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

std::string entry_text(const fs::path& zip, std::string_view name) {
    auto opened = open_zip(zip);
    if (!opened) return "<no zip>";
    for (std::size_t i = 0; i < opened->entry_count(); ++i) {
        if (opened->entry_name(i) == name) {
            auto bytes = opened->read(i);
            return bytes ? *bytes : "<unreadable>";
        }
    }
    return "<missing>";
}

// How far a DOS date and time (local time, two-second steps) lie from now, in seconds.
long long dos_seconds_from_now(std::uint16_t date, std::uint16_t time) {
    std::tm tm{};
    tm.tm_year = ((date >> 9) & 0x7f) + 80;
    tm.tm_mon = ((date >> 5) & 0x0f) - 1;
    tm.tm_mday = date & 0x1f;
    tm.tm_hour = (time >> 11) & 0x1f;
    tm.tm_min = (time >> 5) & 0x3f;
    tm.tm_sec = (time & 0x1f) * 2;
    tm.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&tm)) - static_cast<long long>(std::time(nullptr));
}

using test::entry_present;

}  // namespace

// ---- the commit ----

TEST(CommitTest, EmptyListTouchesNothing) {
    ZippedMap m;
    const std::string before = read_bytes(m.zip);
    const auto time = fs::last_write_time(m.zip);
    ASSERT_TRUE(commit_map_changes(vrn::WorkLock::take(), m.zip, m.work, {}));
    EXPECT_EQ(read_bytes(m.zip), before);
    EXPECT_EQ(fs::last_write_time(m.zip), time);
    EXPECT_FALSE(entry_present(m.temp_zip));
}

// The page shows how far a commit is: the bytes copied for the entries left as they are, those of
// the changed file, then the check, growing to a total the commit reaches once the check passed.
// A commit without a running job runs as a job of its own.
TEST(CommitTest, CommitTellsHowFarItIsUpToItsTotal) {
    TempDir dir;
    const auto zip = dir / "m.zip";
    std::vector<std::pair<std::string, std::string>> entries = {{"modDesc.xml", "<modDesc/>"}};
    for (char layer : {'a', 'b', 'c'}) {
        // Stored, so that the copy moves every byte of them: more than one piece of the copy.
        entries.emplace_back(fmt::format("maps/data/{}.bin", layer), std::string(std::size_t{13} << 20, layer));
    }
    test::make_zip(zip, entries, true);
    const auto work = dir / "work" / "m";
    ASSERT_TRUE(ensure_working_copy(vrn::WorkLock::take(), zip, work));
    const std::string changed = foliage_text(std::size_t{3} << 20);  // taken in several pieces
    write_bytes(work / "maps/map.xml", changed);

    job_start("Fix the map");
    std::vector<JobStep> seen;
    std::atomic<bool> committing{true};
    std::thread watcher([&] {
        while (committing) {
            auto step = job_step_now();
            if (step && (seen.empty() || seen.back() != *step)) seen.push_back(std::move(*step));
        }
    });
    const Status done = commit_map_changes(vrn::WorkLock::take(), zip, work, {"maps/map.xml"});
    committing = false;
    watcher.join();
    const std::optional<JobStep> last = job_step_now();
    job_close();
    ASSERT_TRUE(done) << done.error().message();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->done, last->total);
    EXPECT_EQ(last->what, "");
    EXPECT_GE(last->total, 3 * (std::uint64_t{13} << 20) + changed.size());
    ASSERT_FALSE(seen.empty());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].total, last->total) << i;
        if (i > 0) {
            EXPECT_GE(seen[i].done, seen[i - 1].done) << i << ": what is told never goes back";
        }
    }
    EXPECT_TRUE(std::ranges::any_of(seen, [&](const JobStep& s) { return s.done > 0 && s.done < s.total; }))
        << "steps between the start and the end";
    EXPECT_EQ(entry_text(zip, "maps/map.xml"), changed);

    write_bytes(work / "maps/map.xml", "<map/>");
    ASSERT_TRUE(commit_map_changes(vrn::WorkLock::take(), zip, work, {"maps/map.xml"}));
    EXPECT_EQ(job_live_text(), "[0:00] Writing m.zip\n");
    EXPECT_FALSE(job_step_now()) << "its own job ends with the commit";
}

// In a change's job of two stages (its layers, then the commit) the commit tells the second half
// of one scale: it goes on from where the layers ended and reaches the end, never going back.
TEST(CommitTest, ACommitInAStagedJobIsItsLastStage) {
    TempDir dir;
    const auto zip = dir / "m.zip";
    test::make_zip(zip, {{"modDesc.xml", "<modDesc/>"}, {"maps/data/a.bin", std::string(std::size_t{13} << 20, 'a')}},
                   true);
    const auto work = dir / "work" / "m";
    ASSERT_TRUE(ensure_working_copy(vrn::WorkLock::take(), zip, work));
    write_bytes(work / "maps/map.xml", foliage_text(std::size_t{3} << 20));

    job_start("Remove row crop system");
    job_stages(2);
    job_step(3, 3, "maps/data/a.bin");
    EXPECT_EQ(job_step_now(), (JobStep{1000, 2000, "maps/data/a.bin"})) << "the layers are the first half";
    std::vector<JobStep> seen;
    std::atomic<bool> committing{true};
    std::thread watcher([&] {
        while (committing) {
            auto step = job_step_now();
            if (step && (seen.empty() || seen.back() != *step)) seen.push_back(std::move(*step));
        }
    });
    const Status done = commit_map_changes(vrn::WorkLock::take(), zip, work, {"maps/map.xml"});
    committing = false;
    watcher.join();
    const std::optional<JobStep> last = job_step_now();
    job_close();
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(last, (JobStep{2000, 2000, ""}));
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].total, 2000u) << i;
        EXPECT_GE(seen[i].done, seen[i - 1].done) << i << ": what is told never goes back";
    }
    EXPECT_TRUE(std::ranges::any_of(seen, [](const JobStep& s) { return s.what == "Writing the map's zip"; }));
}

TEST(CommitTest, ReplacesDeletesAndAddsWhileCopyingTheRestRaw) {
    for (bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored entries" : "deflated entries");
        ZippedMap m(stored);
        const auto before = raw_entries(m.zip);
        // The command wrote the path in other letter case (the same file where names ignore case).
        write_bytes(m.work / "maps/map.xml", "<map new=\"1\"/>");
        fs::remove(m.work / "gone.txt");
        const std::string added = foliage_text(50'000);
        write_bytes(m.work / "new/added.xml", added);

        ASSERT_TRUE(
            commit_map_changes(vrn::WorkLock::take(), m.zip, m.work, {"maps/map.xml", "gone.txt", "new/added.xml"}));

        const auto after = raw_entries(m.zip);
        EXPECT_EQ(names_of(after),
                  (std::vector<std::string>{"modDesc.xml", "maps/data/", "maps/data/big.bin", "maps/config/fields.xml",
                                            "MAPS/Map.XML", "new/added.xml"}));
        // Unchanged entries: the very same stored bytes, method and time.
        for (const auto& old : before) {
            for (const auto& now : after) {
                if (now.name != old.name || now.name == "MAPS/Map.XML") continue;
                EXPECT_EQ(now.compressed, old.compressed) << now.name;
                EXPECT_EQ(now.method, old.method) << now.name;
                EXPECT_EQ(now.dos_time, old.dos_time) << now.name;
                EXPECT_EQ(now.dos_date, old.dos_date) << now.name;
                EXPECT_EQ(now.made_by_os, old.made_by_os) << now.name;
                EXPECT_EQ(now.external_attrs, old.external_attrs) << now.name;
            }
        }
        // Written entries: deflate at the normal level, the time of the change, regular rw-r--r--, ZIP64.
        for (std::size_t i = 4; i < after.size(); ++i) {
            const auto& e = after[i];
            EXPECT_EQ(e.method, 8) << e.name;
            EXPECT_EQ(e.flags & 0x6, 0) << e.name << ": deflate option bits tell a level other than 3 to 7";
            EXPECT_LE(std::abs(dos_seconds_from_now(e.dos_date, e.dos_time)), 60) << e.name;
            EXPECT_EQ(e.made_by_os, 3) << e.name;
            EXPECT_EQ(e.external_attrs, 0100644u << 16) << e.name;
            EXPECT_TRUE(e.local_zip64) << e.name;
            EXPECT_EQ(e.flags & 0x1, 0) << e.name;
        }
        ASSERT_EQ(after.size(), 6u);
        EXPECT_LT(after[5].compressed.size(), added.size() / 4);
        EXPECT_EQ(entry_text(m.zip, "MAPS/Map.XML"), "<map new=\"1\"/>");
        EXPECT_EQ(entry_text(m.zip, "new/added.xml"), added);
        EXPECT_EQ(entry_text(m.zip, "maps/data/big.bin"), m.big);

        EXPECT_FALSE(entry_present(m.temp_zip));
        EXPECT_FALSE(entry_present(m.new_zip));
        EXPECT_EQ(read_bytes(m.stamp), *zip_stamp(m.zip));
        // The copy stays current: the next command reuses it.
        write_bytes(m.work / "marker", "");
        ASSERT_TRUE(ensure_working_copy(vrn::WorkLock::take(), m.zip, m.work));
        EXPECT_TRUE(entry_present(m.work / "marker"));
    }
}

namespace {

// ---- zips written byte by byte, with what libzip never writes itself ----

std::uint32_t crc32_of(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

std::string extra_field(std::uint16_t id, std::string_view body) {
    std::string f;
    put(f, id, 2);
    put(f, body.size(), 2);
    return f + std::string(body);
}

struct HandEntry {
    std::string name{};  // raw bytes
    std::string content{};
    bool deflated = false;     // as one final stored deflate block
    bool descriptor = false;   // CRC and sizes after the data (flag bit 3), zero in the local header
    bool local_zip64 = false;  // sizes in a ZIP64 extra field of the local header
    std::string local_extra{};
    std::string central_extra{};
};

// Writes the zip and returns, per entry, the bytes from its local header to its end.
std::vector<std::string> write_hand_zip(const fs::path& zip, const std::vector<HandEntry>& entries) {
    std::string file;
    std::string central;
    std::vector<std::string> spans;
    for (const HandEntry& e : entries) {
        std::string data = e.content;
        if (e.deflated) {
            data.clear();
            put(data, 1, 1);
            put(data, e.content.size(), 2);
            put(data, 0xFFFF & ~e.content.size(), 2);
            data += e.content;
        }
        const std::uint32_t crc = crc32_of(e.content);
        const std::uint16_t flags = e.descriptor ? 0x0008 : 0;
        const std::uint16_t method = e.deflated ? 8 : 0;
        std::string local_extra = e.local_extra;
        if (e.local_zip64) {
            std::string sizes;
            put(sizes, e.content.size(), 8);
            put(sizes, data.size(), 8);
            local_extra = extra_field(0x0001, sizes) + local_extra;
        }
        const std::uint64_t at = file.size();
        std::string local;
        put(local, 0x04034b50, 4);
        put(local, e.local_zip64 ? 45 : 20, 2);
        put(local, flags, 2);
        put(local, method, 2);
        put(local, 0x6000, 2);  // 12:00
        put(local, 0x5A21, 2);  // 2025-01-01
        put(local, e.descriptor ? 0 : crc, 4);
        put(local, e.descriptor ? 0 : e.local_zip64 ? 0xFFFFFFFF : data.size(), 4);
        put(local, e.descriptor ? 0 : e.local_zip64 ? 0xFFFFFFFF : e.content.size(), 4);
        put(local, e.name.size(), 2);
        put(local, local_extra.size(), 2);
        local += e.name + local_extra + data;
        if (e.descriptor) {
            put(local, 0x08074b50, 4);
            put(local, crc, 4);
            put(local, data.size(), 4);
            put(local, e.content.size(), 4);
        }
        file += local;
        spans.push_back(local);

        put(central, 0x02014b50, 4);
        put(central, 0x031E, 2);  // made on Unix
        put(central, e.local_zip64 ? 45 : 20, 2);
        put(central, flags, 2);
        put(central, method, 2);
        put(central, 0x6000, 2);
        put(central, 0x5A21, 2);
        put(central, crc, 4);
        put(central, data.size(), 4);
        put(central, e.content.size(), 4);
        put(central, e.name.size(), 2);
        put(central, e.central_extra.size(), 2);
        put(central, 0, 2);
        put(central, 0, 4);
        put(central, 0100640u << 16, 4);
        put(central, at, 4);
        central += e.name + e.central_extra;
    }
    const std::uint64_t cd_at = file.size();
    file += central;
    put(file, 0x06054b50, 4);
    put(file, 0, 4);
    put(file, entries.size(), 2);
    put(file, entries.size(), 2);
    put(file, central.size(), 4);
    put(file, cd_at, 4);
    put(file, 0, 2);
    write_bytes(zip, file);
    return spans;
}

struct CentralView {
    std::string record;  // with the local header's offset zeroed
    std::string local;   // the local header and what follows it, to the next entry or the directory
};

// name -> its record and bytes, read from the zip's central directory (no ZIP64 offsets).
std::map<std::string, CentralView> central_view(const fs::path& zip) {
    const std::string b = read_bytes(zip);
    const std::size_t eocd = b.rfind(std::string("PK\x05\x06", 4));
    const std::size_t count = le(b, eocd + 10, 2);
    const std::size_t cd_at = le(b, eocd + 16, 4);
    std::vector<std::pair<std::string, std::size_t>> locals;
    std::map<std::string, CentralView> out;
    for (std::size_t i = 0, at = cd_at; i < count; ++i) {
        const std::size_t size = 46 + le(b, at + 28, 2) + le(b, at + 30, 2) + le(b, at + 32, 2);
        std::string record = b.substr(at, size);
        const std::string name = b.substr(at + 46, le(b, at + 28, 2));
        locals.emplace_back(name, le(b, at + 42, 4));
        record.replace(42, 4, std::string(4, '\0'));
        out[name].record = record;
        at += size;
    }
    std::sort(locals.begin(), locals.end(), [](const auto& x, const auto& y) { return x.second < y.second; });
    for (std::size_t i = 0; i < locals.size(); ++i) {
        const std::size_t end = i + 1 < locals.size() ? locals[i + 1].second : cd_at;
        out[locals[i].first].local = b.substr(locals[i].second, end - locals[i].second);
    }
    return out;
}

}  // namespace

// Unchanged entries keep every byte of their local header, data and descriptor, and their
// central record but for where the local header now lies; so do the entries an earlier commit
// wrote, when the next commit copies them.
TEST(CommitTest, CopiedEntriesKeepEveryByteOfTheirRecords) {
    TempDir dir;
    const fs::path zip = dir / "Hand.zip";
    const std::string timestamp = extra_field(0x5455, std::string("\x01\x00\x00\x00\x60", 5));
    const std::vector<HandEntry> entries = {
        {.name = "modDesc.xml",
         .content = "<modDesc version=\"1\"/>",
         .deflated = true,
         .local_extra = timestamp,
         .central_extra = timestamp},
        {.name = "maps/map.xml", .content = "<map old=\"1\"/>", .deflated = true},
        {.name = "Karte_\x81"
                 "ber.xml",
         .content = "<karte/>",
         .descriptor = true,
         .central_extra = extra_field(0xCAFE, "kept")},
        {.name = "maps/data/density.gdm",
         .content = test::random_bytes(70'000, 3),
         .local_zip64 = true,
         .local_extra = extra_field(0xCAFE, "local")},
        {.name = "maps/config/fields.xml",
         .content = foliage_text(3'000),
         .deflated = true,
         .descriptor = true,
         .central_extra = timestamp},
    };
    const std::vector<std::string> spans = write_hand_zip(zip, entries);
    const fs::path work = dir / "work" / "Hand-1";
    ASSERT_TRUE(ensure_working_copy(vrn::WorkLock::take(), zip, work));
    const auto before = central_view(zip);
    for (std::size_t i = 0; i < entries.size(); ++i) ASSERT_EQ(before.at(entries[i].name).local, spans[i]);

    const std::string map = "<map new=\"1\"/>";
    const std::string fields = foliage_text(4'000);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("commit " + std::to_string(round));
        const auto earlier = central_view(zip);
        // The second commit copies the entry the first one wrote.
        const std::vector<std::string> changed = {round == 1 ? "maps/map.xml" : "maps/config/fields.xml"};
        write_bytes(work / changed[0], round == 1 ? map : fields);
        ASSERT_TRUE(commit_map_changes(vrn::WorkLock::take(), zip, work, changed));

        const auto after = central_view(zip);
        for (const auto& [name, view] : earlier) {
            if (std::find(changed.begin(), changed.end(), name) != changed.end()) continue;
            SCOPED_TRACE(name);
            ASSERT_TRUE(after.contains(name));
            EXPECT_TRUE(after.at(name).record == view.record);
            EXPECT_TRUE(after.at(name).local == view.local);
        }
        EXPECT_EQ(entry_text(zip, "maps/map.xml"), map);
        EXPECT_EQ(entry_text(zip, "maps/data/density.gdm"), entries[3].content);
        EXPECT_EQ(entry_text(zip, "maps/config/fields.xml"), round == 2 ? fields : entries[4].content);
    }
    EXPECT_EQ(names_of(raw_entries(zip)),
              (std::vector<std::string>{"modDesc.xml",
                                        "Karte_\x81"
                                        "ber.xml",
                                        "maps/data/density.gdm", "maps/map.xml", "maps/config/fields.xml"}));
}

// The local headers are checked before the raw copy in pieces of the zip, a large entry starting a
// new piece: one that does not name its entry, wherever it lies, leaves the whole copy to libzip,
// which writes every header anew from its record.
TEST(CommitTest, LocalHeaderNamingAnotherFileInAnyPieceLeavesTheCopyToLibzip) {
    const std::vector<HandEntry> entries = {
        {.name = "modDesc.xml", .content = "<modDesc version=\"1\"/>", .deflated = true},
        {.name = "maps/a.xml", .content = foliage_text(2'000), .descriptor = true},
        {.name = "maps/data/big.gdm", .content = test::random_bytes(std::size_t{3} << 19, 5)},  // 1.5 MiB
        {.name = "maps/b.xml", .content = foliage_text(3'000), .descriptor = true},
        {.name = "maps/map.xml", .content = "<map old=\"1\"/>", .deflated = true},
    };
    for (const char* damaged : {"", "maps/a.xml", "maps/b.xml"}) {
        SCOPED_TRACE(*damaged ? damaged : "every header sound");
        TempDir dir;
        const fs::path zip = dir / "Pieces.zip";
        write_hand_zip(zip, entries);
        if (*damaged) {
            std::string other = damaged;
            other[5] = 'z';
            test::patch_file(zip, test::zip_entry_layout(zip, damaged).local_header + 30, other);
        }
        const fs::path work = dir / "work" / "Pieces-1";
        ASSERT_TRUE(ensure_working_copy(vrn::WorkLock::take(), zip, work));
        const auto before = central_view(zip);
        write_bytes(work / "maps/map.xml", "<map new=\"1\"/>");
        ASSERT_TRUE(commit_map_changes(vrn::WorkLock::take(), zip, work, {"maps/map.xml"}));

        const auto after = central_view(zip);
        for (const HandEntry& e : entries) {
            if (e.name == "maps/map.xml") continue;
            SCOPED_TRACE(e.name);
            EXPECT_EQ(entry_text(zip, e.name), e.content);
            // libzip writes every header from its record; copied raw, a header keeps every byte.
            EXPECT_EQ(after.at(e.name).local.substr(30, e.name.size()), e.name);
            if (!*damaged) {
                EXPECT_TRUE(after.at(e.name).local == before.at(e.name).local);
            }
        }
        EXPECT_EQ(entry_text(zip, "maps/map.xml"), "<map new=\"1\"/>");
    }
}

// A record may place its local header anywhere, even inside the central directory (here at a
// header hidden in the record's own extra field). No entry starts after it there, so the raw copy
// cannot follow it and leaves the copy to libzip.
TEST(CommitTest, LocalHeaderInsideTheCentralDirectoryLeavesTheCopyToLibzip) {
    TempDir dir;
    const fs::path zip = dir / "Hidden.zip";
    std::string hidden;  // a local header of "c.xml", empty and stored
    put(hidden, 0x04034b50, 4);
    put(hidden, 20, 2);
    hidden += std::string(20, '\0');
    put(hidden, 5, 2);
    put(hidden, 0, 2);
    hidden += "c.xml";
    const std::vector<HandEntry> entries = {
        {.name = "a.xml", .content = "<a/>"},
        {.name = "b.xml", .content = "<b/>"},
        {.name = "c.xml", .content = "", .central_extra = extra_field(0xCAFE, hidden)},
    };
    write_hand_zip(zip, entries);
    const auto c = test::zip_entry_layout(zip, "c.xml");
    test::patch_u32le(zip, c.central_header + 42, static_cast<std::uint32_t>(c.central_header + 46 + 5 + 4));
    const fs::path work = dir / "work" / "Hidden-1";
    ASSERT_TRUE(ensure_working_copy(vrn::WorkLock::take(), zip, work));
    write_bytes(work / "a.xml", "<a new=\"1\"/>");

    ASSERT_TRUE(commit_map_changes(vrn::WorkLock::take(), zip, work, {"a.xml"}));
    EXPECT_EQ(entry_text(zip, "a.xml"), "<a new=\"1\"/>");
    EXPECT_EQ(entry_text(zip, "b.xml"), "<b/>");
    EXPECT_EQ(entry_text(zip, "c.xml"), "");
}

// libzip names an entry by its UTF-8 name field when the field belongs to the name it stands
// for, and so does the working copy: a change to that file replaces the entry.
TEST(CommitTest, EntryNamedByItsUtf8NameFieldIsReplacedByThatName) {
    TempDir dir;
    const fs::path zip = dir / "Named.zip";
    const std::string shown =
        "maps/Karte_\xC3\xBC"
        "ber.xml";
    std::string field;
    put(field, 1, 1);
    put(field, crc32_of("maps/Karte.xml"), 4);
    field += shown;
    write_hand_zip(zip,
                   {{.name = "modDesc.xml", .content = "<modDesc/>"},
                    {.name = "maps/Karte.xml", .content = "<karte/>", .central_extra = extra_field(0x7075, field)}});
    const fs::path work = dir / "work" / "Named-1";
    ASSERT_TRUE(ensure_working_copy(vrn::WorkLock::take(), zip, work));
    ASSERT_TRUE(entry_present(work / utf8_path(shown)));
    write_bytes(work / utf8_path(shown), "<karte neu=\"1\"/>");

    ASSERT_TRUE(commit_map_changes(vrn::WorkLock::take(), zip, work, {shown}));
    EXPECT_EQ(raw_entries(zip).size(), 2u) << "the entry is replaced, not joined by a second one";
    EXPECT_EQ(entry_text(zip, shown), "<karte neu=\"1\"/>");
}

TEST(CommitTest, ChangedFolderOrRootPathWritesNoEntry) {
    ZippedMap m;
    ASSERT_TRUE(commit_map_changes(vrn::WorkLock::take(), m.zip, m.work, {"maps/data", "", "modDesc.xml"}));
    auto names = *zip_entry_names(m.zip);
    EXPECT_EQ(names, (std::vector<std::string>{"MAPS/Map.XML", "maps/data/", "maps/data/big.bin", "gone.txt",
                                               "maps/config/fields.xml", "modDesc.xml"}));
}

TEST(CommitTest, PathLeavingTheMapIsRefused) {
    ZippedMap m;
    write_bytes(m.dir / "work" / "outside.txt", "secret");
    const std::string before = read_bytes(m.zip);
    for (const char* path : {"../outside.txt", "/etc/hostname", "C:/x.txt"}) {
        auto done = commit_map_changes(vrn::WorkLock::take(), m.zip, m.work, {"modDesc.xml", path});
        ASSERT_FALSE(done) << path;
        EXPECT_EQ(done.error().message(),
                  std::string(path) + " is not a path inside the map; " + m.zip.string() + " was left untouched.");
    }
    EXPECT_EQ(read_bytes(m.zip), before);
}

namespace {

// A reason as the commit's sentence takes it in: without a full stop of its own.
std::string clause(std::string why) {
    if (why.ends_with('.')) why.pop_back();
    return why;
}

// The texts of a commit that left the map's zip as it was.
std::string kept_text(const fs::path& zip, const std::string& why) {
    return "The map's zip " + zip.string() + " was not changed: " + clause(why) +
           ". Make room on the zip's drive or make its folder writable, then run the change again.";
}

std::string nothing_kept_text(const fs::path& zip, const std::string& why, const std::string& keep_failure) {
    return "The map's zip " + zip.string() + " was not changed: " + clause(why) +
           ". No copy of the update could be kept "
           "either (" +
           clause(keep_failure) +
           "). Make room on the zip's drive or make its folder writable, then run the "
           "change again.";
}

std::string os_text(std::errc e) {
    const auto code = std::make_error_code(e);
    return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

}  // namespace

TEST(CommitTest, RenameRefusedLeavesTheZipAndKeepsTheUpdateInTheWorkFolder) {
    ZippedMap m;
    const std::string before = read_bytes(m.zip);
    const std::string stamp = read_bytes(m.stamp);
    write_bytes(m.work / "modDesc.xml", "<modDesc v=\"2\"/>");
    {
        // The game holds the zip open: only the rename over it fails.
        test::FailingFileOps failing(
            {.where = test::calls_on(test::FileOpKind::Rename, m.zip), .error = std::errc::device_or_resource_busy});
        auto done = commit_map_changes(vrn::WorkLock::take(), m.zip, m.work, {"modDesc.xml"});
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().message(),
                  kept_text(m.zip, m.zip.string() + ": " + os_text(std::errc::device_or_resource_busy)));
    }
    EXPECT_EQ(read_bytes(m.zip), before);
    EXPECT_EQ(read_bytes(m.stamp), stamp);
    EXPECT_FALSE(entry_present(m.new_zip));
    EXPECT_EQ(entry_text(m.temp_zip, "modDesc.xml"), "<modDesc v=\"2\"/>");
    EXPECT_EQ(entry_text(m.temp_zip, "maps/data/big.bin"), m.big);
}

// The permission bits go through the file-operation table too; failing to copy them leaves the new
// zip its own and the commit whole.
TEST(CommitTest, PermissionBitsThatCannotBeCopiedDoNotStopTheCommit) {
    ZippedMap m;
    write_bytes(m.work / "modDesc.xml", "<modDesc v=\"2\"/>");
    {
        test::FailingFileOps failing({.where = test::calls_of(test::FileOpKind::SetPermissions)});
        auto done = commit_map_changes(vrn::WorkLock::take(), m.zip, m.work, {"modDesc.xml"});
        ASSERT_TRUE(done) << done.error().message();
        EXPECT_EQ(failing.failures(), 1u);
    }
    EXPECT_EQ(entry_text(m.zip, "modDesc.xml"), "<modDesc v=\"2\"/>");
    EXPECT_EQ(entry_text(m.zip, "maps/data/big.bin"), m.big);
    EXPECT_FALSE(entry_present(m.new_zip));
}

#ifdef _WIN32
// Windows refuses to replace a zip that the game (or an archive viewer) holds open, whether or not
// the holder shares its deletion. That is said as it is, and nothing is kept: the same change goes
// through once it is closed.
TEST(CommitTest, AZipHeldOpenByAnotherProgramIsSaidToBeOpenThere) {
    struct Case {
        const char* what;
        DWORD sharing;
    };
    const Case cases[] = {
        {"reading shared", FILE_SHARE_READ},
        {"deletion shared", FILE_SHARE_READ | FILE_SHARE_DELETE},
        {"everything shared", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZippedMap m;
        const std::string before = read_bytes(m.zip);
        write_bytes(m.work / "modDesc.xml", "<modDesc v=\"2\"/>");
        const HANDLE game = ::CreateFileW(m.zip.c_str(), GENERIC_READ, c.sharing, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(game, INVALID_HANDLE_VALUE);
        auto done = commit_map_changes(vrn::WorkLock::take(), m.zip, m.work, {"modDesc.xml"});
        ::CloseHandle(game);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().message(), "The map's zip " + path_display(m.zip) +
                                              " was not changed: it is open in another program (the game?): close "
                                              "it and try again.");
        EXPECT_EQ(read_bytes(m.zip), before);
        EXPECT_FALSE(entry_present(m.new_zip));
        EXPECT_FALSE(entry_present(m.temp_zip));

        ASSERT_TRUE(commit_map_changes(vrn::WorkLock::take(), m.zip, m.work, {"modDesc.xml"}));
        EXPECT_EQ(entry_text(m.zip, "modDesc.xml"), "<modDesc v=\"2\"/>");
    }
}
#endif

// The old way out of a failed rename was a copy over the zip, which a kill or a full disk cut short.
TEST(CommitTest, NoRenameAndAnInterruptedCopyNeverTouchTheZip) {
    ZippedMap m;
    const std::string before = read_bytes(m.zip);
    write_bytes(m.work / "modDesc.xml", "<modDesc v=\"2\"/>");
    FileOps ops = real_file_ops();
    ops.rename = [](const fs::path&, const fs::path&) { return std::make_error_code(std::errc::cross_device_link); };
    std::vector<fs::path> copied_to;
    ops.copy_file = [&](const fs::path& from, const fs::path& to) {
        copied_to.push_back(to);
        const std::string bytes = read_bytes(from);
        write_bytes(to, bytes.substr(0, bytes.size() / 2));
        return std::make_error_code(std::errc::no_space_on_device);
    };
    {
        ScopedFileOps scoped(ops);
        auto done = commit_map_changes(vrn::WorkLock::take(), m.zip, m.work, {"modDesc.xml"});
        ASSERT_FALSE(done);
        EXPECT_EQ(
            done.error().message(),
            nothing_kept_text(m.zip, m.zip.string() + ": " + os_text(std::errc::cross_device_link),
                              io_error(m.temp_zip, std::make_error_code(std::errc::no_space_on_device)).message()));
    }
    EXPECT_EQ(copied_to, std::vector<fs::path>{m.temp_zip}) << "nothing may be copied over the map's zip";
    EXPECT_EQ(read_bytes(m.zip), before);
    EXPECT_EQ(entry_text(m.zip, "maps/data/big.bin"), m.big);
    EXPECT_FALSE(entry_present(m.new_zip));
    EXPECT_FALSE(entry_present(m.temp_zip)) << "a cut copy is no copy";
}

TEST(CommitTest, FolderThatTakesNoNewFileKeepsTheUpdateInTheWorkFolder) {
    ZippedMap m;
    const std::string before = read_bytes(m.zip);
    // Creating the new zip beside the map's zip fails, as in a read-only folder.
    write_bytes(m.new_zip / "blocker", "");
    // An update kept by an earlier failed commit is never overwritten.
    write_bytes(m.temp_zip, "earlier update");
    write_bytes(m.work / "maps/map.xml", "<map new=\"1\"/>");

    auto done = commit_map_changes(vrn::WorkLock::take(), m.zip, m.work, {"maps/map.xml"});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(),
              kept_text(m.zip, m.new_zip.string() + ": " + os_text(test::file_over_folder_condition())));
    EXPECT_EQ(read_bytes(m.zip), before);
    EXPECT_EQ(entry_text(m.temp_zip, "MAPS/Map.XML"), "<map new=\"1\"/>");
    EXPECT_EQ(entry_text(m.temp_zip, "maps/data/big.bin"), m.big);
    int earlier = 0;
    for (const auto& e : fs::directory_iterator(m.work.parent_path())) {
        if (e.path().filename().string().starts_with("MyMap-1.sync-") && read_bytes(e.path()) == "earlier update") {
            ++earlier;
        }
    }
    EXPECT_EQ(earlier, 1);
}

// A new zip that cannot be created, or whose writes fail as on a full disk, never touches the map's
// zip and leaves the working copy as it was: the update is built in the work folder instead, or,
// when that fails too, the error says that nothing was kept.
TEST(CommitTest, NewZipThatCannotBeCreatedOrWrittenLeavesTheZipAndTheWorkingCopy) {
    using Fault = std::function<std::shared_ptr<void>(const ZippedMap&)>;
    const auto refused = [](bool both) -> Fault {
        return [both](const ZippedMap& m) {
            return std::make_shared<test::FailingFileOps>(
                test::FileOpFault{.where = both ? test::calls_of(test::FileOpKind::OpenForWriting)
                                                : test::calls_on(test::FileOpKind::OpenForWriting, m.new_zip),
                                  .error = std::errc::permission_denied});
        };
    };
    struct Case {
        const char* what;
        Fault fault;  // in place for the commit
        bool kept;    // the update could still be built in the work folder
        std::errc error;
    };
    std::vector<Case> cases = {
        {"the new zip cannot be created", refused(false), true, std::errc::permission_denied},
        {"no zip can be created", refused(true), false, std::errc::permission_denied},
    };
#ifdef __linux__
    const auto full_disk = [](bool both) -> Fault {
        return [both](const ZippedMap& m) {
            const fs::path new_zip = m.new_zip;
            return std::make_shared<ScopedFileOps>(
                full_disk_for([both, new_zip](const fs::path& p) { return both || p == new_zip; }));
        };
    };
    cases.push_back({"the new zip's writes fail", full_disk(false), true, std::errc::no_space_on_device});
    cases.push_back({"every zip's writes fail", full_disk(true), false, std::errc::no_space_on_device});
#endif
    for (const bool stored : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (stored ? ", stored entries" : ", deflated entries"));
            ZippedMap m(stored);
            const std::string before = read_bytes(m.zip);
            const std::string stamp = read_bytes(m.stamp);
            write_bytes(m.work / "maps/map.xml", "<map new=\"1\"/>");
            {
                const std::shared_ptr<void> fault = c.fault(m);
                auto done = commit_map_changes(vrn::WorkLock::take(), m.zip, m.work, {"maps/map.xml"});
                ASSERT_FALSE(done);
                const auto failed = [&c](const fs::path& p) {
                    return io_error(p, std::make_error_code(c.error)).message();
                };
                EXPECT_EQ(done.error().message(),
                          c.kept ? kept_text(m.zip, failed(m.new_zip))
                                 : nothing_kept_text(m.zip, failed(m.new_zip), failed(m.temp_zip)));
                // A full disk's text is a sentence of its own inside the commit's.
                EXPECT_FALSE(done.error().message().contains("..")) << done.error().message();
                EXPECT_FALSE(done.error().message().contains(".)")) << done.error().message();
            }
            EXPECT_EQ(read_bytes(m.zip), before);
            EXPECT_FALSE(entry_present(m.new_zip));
            EXPECT_EQ(read_bytes(m.stamp), stamp);
            EXPECT_EQ(read_bytes(m.work / "maps/map.xml"), "<map new=\"1\"/>");
            EXPECT_EQ(read_bytes(m.work / "maps/data/big.bin"), m.big);
            if (c.kept) {
                EXPECT_EQ(entry_text(m.temp_zip, "MAPS/Map.XML"), "<map new=\"1\"/>");
                EXPECT_EQ(entry_text(m.temp_zip, "maps/data/big.bin"), m.big);
            } else {
                EXPECT_FALSE(entry_present(m.temp_zip));
            }
        }
    }
}

#ifdef __linux__
namespace {

// A second file system the tests may write to without any rights beyond a normal user's; none
// when the machine has no such folder on another device than `here`.
std::optional<fs::path> folder_on_another_drive(const fs::path& here) {
    struct stat own {};
    if (::stat(here.c_str(), &own) != 0) return std::nullopt;
    for (const char* candidate : {"/dev/shm", "/run/user"}) {
        struct stat other {};
        if (::stat(candidate, &other) != 0 || other.st_dev == own.st_dev) continue;
        const fs::path dir =
            fs::path(candidate) / ("vrn-test-" + std::to_string(::getpid()) + "-" + here.filename().string());
        std::error_code ec;
        if (fs::create_directory(dir, ec)) return dir;
    }
    return std::nullopt;
}

}  // namespace

TEST(CommitTest, ZipOnAnotherDriveIsReplacedByARenameOnItsOwnDrive) {
    TempDir work_side;
    const auto other = folder_on_another_drive(work_side.path());
    if (!other) GTEST_SKIP() << "no second file system to write to";
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } cleanup{*other};

    const fs::path zip = *other / "Map.zip";
    test::make_zip(zip, {{"modDesc.xml", "<modDesc/>"}, {"maps/map.xml", "<map/>"}});
    const fs::path work = work_side / "work" / "Map-1";
    ASSERT_TRUE(ensure_working_copy(vrn::WorkLock::take(), zip, work));
    // A second name for the old zip's bytes: a rename leaves them as they were, a copy over the zip would not.
    const std::string before = read_bytes(zip);
    fs::create_hard_link(zip, *other / "old.zip");
    write_bytes(work / "maps/map.xml", "<map new=\"1\"/>");

    auto done = commit_map_changes(vrn::WorkLock::take(), zip, work, {"maps/map.xml"});
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(entry_text(zip, "maps/map.xml"), "<map new=\"1\"/>");
    EXPECT_EQ(read_bytes(*other / "old.zip"), before) << "the old zip was written over instead of replaced";
    EXPECT_FALSE(entry_present(new_zip_path(zip)));
    EXPECT_FALSE(entry_present(path_with_suffix(work, sync_zip_suffix)));
    EXPECT_EQ(read_bytes(path_with_suffix(work, stamp_suffix)), *zip_stamp(zip));
}

// Commits killed at random moments, with the zip on another drive than the working copy where the
// machine has one: the zip always opens with every entry, holding the old or a new content.
TEST(CommitTest, KilledAtAnyMomentLeavesTheZipWhole) {
    TempDir dir;
    const auto other = folder_on_another_drive(dir.path());
    const fs::path zip_dir = other ? *other : dir / "maps";
    struct Cleanup {
        std::optional<fs::path> dir;
        ~Cleanup() {
            std::error_code ec;
            if (dir) fs::remove_all(*dir, ec);
        }
    } cleanup{other};
    fs::create_directories(zip_dir);
    const fs::path zip = zip_dir / "Map.zip";
    // Mostly a big stored layer copied as it is, so that much of each commit is moving its bytes.
    const std::string layer = test::random_bytes(8'000'000, 1);
    const std::string maps[] = {"<map/>", "<map v=\"1\"/>", "<map v=\"2\"/>"};
    test::make_zip(zip, {{"modDesc.xml", "<modDesc/>"}, {"maps/data/density.gdm", layer}, {"maps/map.xml", maps[0]}},
                   /*store_only=*/true);
    const fs::path work = dir / "work" / "Map-1";
    ASSERT_TRUE(ensure_working_copy(vrn::WorkLock::take(), zip, work));

    std::mt19937 gen(20261217);
    std::uniform_int_distribution<int> delay_us(0, 250'000);
    for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 1;; ++i) {
                // Written whole, as the commands do: a kill here must not leave a cut file to commit.
                if (!write_file(work / "maps/map.xml", maps[1 + i % 2])) ::_exit(1);
                if (!commit_map_changes(vrn::WorkLock::take(), zip, work, {"maps/map.xml"})) ::_exit(1);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(gen)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the commit failed before it was killed";

        auto names = zip_entry_names(zip);
        ASSERT_TRUE(names) << names.error().message();
        std::sort(names->begin(), names->end());
        EXPECT_EQ(*names, (std::vector<std::string>{"maps/data/density.gdm", "maps/map.xml", "modDesc.xml"}));
        EXPECT_EQ(entry_text(zip, "maps/data/density.gdm"), layer);
        const std::string map = entry_text(zip, "maps/map.xml");
        EXPECT_TRUE(map == maps[0] || map == maps[1] || map == maps[2]) << map;
        (void)remove_leftover_zips(work.parent_path(), {zip});
        EXPECT_FALSE(entry_present(new_zip_path(zip)));
    }
}
#endif

TEST(CommitTest, LinkedZipStaysALinkAndItsTargetIsReplaced) {
    ZippedMap m;
    const fs::path real_zip = m.dir / "store" / "MyMap.zip";
    fs::create_directories(real_zip.parent_path());
    fs::rename(m.zip, real_zip);
    VRN_LINK_OR_SKIP(real_zip, m.zip);
    ASSERT_EQ(new_zip_path(m.zip), path_with_suffix(fs::canonical(real_zip), new_zip_suffix));
    write_bytes(m.work / "modDesc.xml", "<modDesc v=\"4\"/>");

    auto done = commit_map_changes(vrn::WorkLock::take(), m.zip, m.work, {"modDesc.xml"});
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_TRUE(fs::is_symlink(m.zip));
    EXPECT_EQ(entry_text(real_zip, "modDesc.xml"), "<modDesc v=\"4\"/>");
    EXPECT_FALSE(entry_present(new_zip_path(m.zip)));
}

TEST(CommitTest, ZipHoldingOneNameTwiceIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        const char* first;
        const char* second;  // same length as `first`: patched over a second entry's name
        std::string expected_tail;
    };
    const std::string advice =
        " It was not changed, as writing it back would keep only one of them; repack the zip so that every file "
        "is in it once, then run the change again.";
    const Case cases[] = {
        {"the same name", "maps/map.xml", "maps/map.xml", " holds two entries named maps/map.xml." + advice},
        {"names differing in letter case", "maps/map.xml", "MAPS/Map.XML",
         " holds the entries maps/map.xml and MAPS/Map.XML, whose names differ only in letter case or separators." +
             advice},
        {"names differing in separators", "maps/map.xml", "maps\\map.xml",
         " holds the entries maps/map.xml and maps\\map.xml, whose names differ only in letter case or separators." +
             advice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path zip = dir / "Dup.zip";
        test::make_zip(
            zip, {{"modDesc.xml", "<modDesc/>"}, {c.first, "<map a=\"1\"/>"}, {"placeholder1", "<map b=\"2\"/>"}});
        const fs::path work = dir / "work" / "Dup-1";
        // A working copy is never made of such a zip; the commit refuses it all the same, should
        // the zip gain the second name after the copy was made.
        ASSERT_TRUE(ensure_working_copy(vrn::WorkLock::take(), zip, work));
        test::rename_zip_entry(zip, "placeholder1", c.second);
        const std::string before = read_bytes(zip);
        write_bytes(work / "modDesc.xml", "<modDesc v=\"2\"/>");

        auto done = commit_map_changes(vrn::WorkLock::take(), zip, work, {"modDesc.xml"});
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().message(), zip.string() + c.expected_tail);
        EXPECT_EQ(read_bytes(zip), before);
        EXPECT_FALSE(entry_present(new_zip_path(zip)));
        EXPECT_FALSE(entry_present(path_with_suffix(work, sync_zip_suffix)));
    }
}

TEST(CommitTest, StampThatCannotBeRenewedIsDeletedAndTheCommitStands) {
    ZippedMap m;
    write_bytes(m.work / "modDesc.xml", "<modDesc v=\"3\"/>");
    {
        test::FailingFileOps failing(
            {.where = test::calls_of(test::FileOpKind::WriteFile), .error = std::errc::no_space_on_device});
        auto done = commit_map_changes(vrn::WorkLock::take(), m.zip, m.work, {"modDesc.xml"});
        ASSERT_TRUE(done) << done.error().message();
    }
    EXPECT_EQ(entry_text(m.zip, "modDesc.xml"), "<modDesc v=\"3\"/>");
    EXPECT_FALSE(entry_present(m.stamp));
    // The next locked command rebuilds from the new zip, which holds the change.
    write_bytes(m.work / "marker", "");
    ASSERT_TRUE(ensure_working_copy(vrn::WorkLock::take(), m.zip, m.work));
    EXPECT_FALSE(entry_present(m.work / "marker"));
    EXPECT_EQ(read_bytes(m.work / "modDesc.xml"), "<modDesc v=\"3\"/>");
}

#ifdef __linux__
TEST(CommitTest, FullDiskEverywhereLeavesTheZipAndNoPartialFile) {
    ZippedMap m;
    const std::string before = read_bytes(m.zip);
    write_bytes(m.work / "maps/data/big.bin", test::random_bytes(400'000, 9));
    {
        FileSizeLimit limit(350'000);
        auto done = commit_map_changes(vrn::WorkLock::take(), m.zip, m.work, {"maps/data/big.bin"});
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().message(),
                  nothing_kept_text(m.zip, m.new_zip.string() + ": " + os_text(std::errc::file_too_large),
                                    m.temp_zip.string() + ": " + os_text(std::errc::file_too_large)));
    }
    EXPECT_EQ(read_bytes(m.zip), before);
    EXPECT_FALSE(entry_present(m.new_zip));
    EXPECT_FALSE(entry_present(m.temp_zip));
    for (const auto& e : fs::directory_iterator(m.work.parent_path())) {
        EXPECT_FALSE(e.path().filename().string().starts_with("MyMap-1.sync")) << e.path();
    }
}
#endif

TEST(CommitTest, UnreadableZipFailsBeforeAnythingIsWritten) {
    ZippedMap m;
    write_bytes(m.zip, "not a zip at all");
    auto done = commit_map_changes(vrn::WorkLock::take(), m.zip, m.work, {"modDesc.xml"});
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().text.starts_with(m.zip.string())) << done.error().message();
    EXPECT_FALSE(entry_present(m.temp_zip));
}

// ---- leftovers of killed commits ----

TEST(LeftoverZipsTest, OnlyTheCommitsOwnTemporaryNamesAreRemoved) {
    TempDir dir;
    const fs::path work = dir / "work";
    const fs::path maps = dir / "maps";
    const std::vector<fs::path> removed_expected{
        work / "Map-1.sync.zip",
        work / "Map-1.sync-20260101-101010.zip",
        work / "Map-2.sync-20260101-101010-2.zip",
        maps / "A.zip.vrn-new",
        maps / "B.ZIP.vrn-new",
    };
    const std::vector<fs::path> kept_expected{
        work / "Map-1.vrn-stamp",
        work / "Map-1" / "maps" / "inner.sync.zip",  // inside a working copy: the map's own file
        work / "other.zip",
        work / "Map-1.sync-notes.txt",
        maps / "A.zip",
        maps / "A.zip.vrn-new.txt",
        maps / "C.zip.vrn-new",  // beside a zip the library does not hold
    };
    for (const auto& p : removed_expected) write_bytes(p, "x");
    for (const auto& p : kept_expected) write_bytes(p, "x");
    fs::create_directories(work / "Folder.sync.zip");

    auto removed = remove_leftover_zips(work, {maps / "A.zip", maps / "B.ZIP", dir / "gone" / "D.zip"});
    std::sort(removed.begin(), removed.end());
    auto expected = removed_expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    for (const auto& p : removed_expected) EXPECT_FALSE(entry_present(p)) << p;
    for (const auto& p : kept_expected) EXPECT_TRUE(entry_present(p)) << p;
    EXPECT_TRUE(fs::is_directory(work / "Folder.sync.zip"));

    EXPECT_TRUE(remove_leftover_zips(dir / "no-work-folder", {}).empty());
}
