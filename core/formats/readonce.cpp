#include "core/formats/readonce.hpp"

#include <chrono>
#include <map>
#include <utility>
#include <optional>
#include <unordered_map>

#include "core/base/pathtext.hpp"

namespace fs = std::filesystem;

namespace vrn {

namespace {

// A parse of one form of the file: its document, or its error under the name it was parsed with.
struct Parsed {
    SharedXml doc;
    std::optional<CoreError> error;
    std::string name;
};

struct CachedFile {
    std::uint64_t serial = 0;  // the state of the file in the byte scope that these were made from
    SharedText text;
    SharedTextDoc text_doc;
    std::optional<Parsed> parsed;              // of `text`
    std::optional<Parsed> parsed_for_editing;  // of `text_doc`'s text when it is not `text`
    // made_once's values by tag and the text they were made from (both forms may share one text).
    std::map<std::pair<std::string, const std::string*>, std::shared_ptr<const void>> made;
};

struct ReadCache {
    std::unordered_map<std::string, CachedFile> files;
    std::unordered_map<std::string, std::size_t> parses;
    std::unordered_map<std::string, std::shared_ptr<const void>> worked_out;  // by worked_out_key
};

// The outermost scope owns the cache: the thread's own pointer has no destructor, as MinGW's emulated
// thread-locals may be freed before a thread's exit runs one (it would read freed memory there).
thread_local ReadCache* open_cache = nullptr;

std::string key_of(const fs::path& path) { return path_utf8(path.lexically_normal()); }

std::string worked_out_key(std::string_view kind, const std::string& key) {
    std::string joined;
    joined.reserve(kind.size() + 1 + key.size());
    joined.append(kind).append(1, '\0').append(key);
    return joined;
}

// The cached state of the file, emptied when the file is no longer as it was read (the byte scope
// tells: changed on the disk, or written by this program); none when no scope is open or the file
// cannot be examined.
CachedFile* cached_file(const fs::path& path) {
    if (!open_cache) return nullptr;
    const std::uint64_t serial = scoped_read_serial(path);
    if (serial == 0) return nullptr;
    CachedFile& file = open_cache->files[key_of(path)];
    if (file.serial != serial) file = CachedFile{serial, {}, {}, {}, {}, {}};
    return &file;
}

// The document shares the cached text: the file's text is held once, whichever holds it longer.
Result<SharedXml> parse_counted(const fs::path& path, SharedText text, std::string_view name,
                                std::optional<Parsed>& slot) {
    if (open_cache) ++open_cache->parses[key_of(path)];
    auto doc = parse_shared_xml(std::move(text), name);
    if (!doc) {
        slot = Parsed{nullptr, doc.error(), std::string(name)};
        return fail(std::move(doc.error()));
    }
    SharedXml shared = std::make_shared<const XmlDocument>(std::move(*doc));
    slot = Parsed{shared, std::nullopt, std::string(name)};
    return shared;
}

// The parse in the slot when it was made under that name, or a document made whatever the name.
std::optional<Result<SharedXml>> parsed_before(const std::optional<Parsed>& slot, std::string_view name) {
    if (!slot) return std::nullopt;
    if (slot->doc) return Result<SharedXml>(slot->doc);
    if (slot->name == name) return Result<SharedXml>(fail(CoreError(*slot->error)));
    return std::nullopt;
}

}  // namespace

ReadOnceScope::ReadOnceScope() : outermost_(open_cache == nullptr) {
    if (outermost_) open_cache = new ReadCache();
}

ReadOnceScope::~ReadOnceScope() {
    if (outermost_) delete std::exchange(open_cache, nullptr);
}

bool read_once_scope_open() { return open_cache != nullptr; }

std::size_t ReadOnceScope::parses_of(const fs::path& path) const {
    if (!open_cache) return 0;
    const auto found = open_cache->parses.find(key_of(path));
    return found == open_cache->parses.end() ? 0 : found->second;
}

Result<SharedText> read_text_once(const fs::path& path) {
    CachedFile* file = cached_file(path);
    if (!file) {
        auto text = read_text(path);
        if (!text) return fail(std::move(text.error()));
        return std::make_shared<const std::string>(std::move(*text));
    }
    if (!file->text) {
        // Most files read the same both ways: one text then serves both, and what is made from it.
        auto doc = read_text_doc_once(path);
        if (!doc) return fail(std::move(doc.error()));
        if (text_doc_reads_as_text(**doc)) {
            file->text = text_of(*doc);
        } else {
            auto bytes = read_file_shared(path, ReadKind::Text);
            if (!bytes) return fail(std::move(bytes.error()));
            file->text = std::make_shared<const std::string>(text_from_bytes(**bytes));
        }
    }
    return file->text;
}

Result<SharedTextDoc> read_text_doc_once(const fs::path& path) {
    CachedFile* file = cached_file(path);
    if (!file) {
        auto doc = read_text_doc(path);
        if (!doc) return fail(std::move(doc.error()));
        return std::make_shared<const TextDoc>(std::move(*doc));
    }
    if (!file->text_doc) {
        // The byte scope's own doc: most files are plain UTF-8, whose bytes are its text, held once.
        auto doc = read_text_doc_shared(path);
        if (!doc) return fail(std::move(doc.error()));
        file->text_doc = std::move(*doc);
    }
    return file->text_doc;
}

Result<SharedXml> read_xml_once(const fs::path& path, std::string_view name) {
    std::optional<Parsed> unkept;
    CachedFile* file = cached_file(path);
    std::optional<Parsed>& slot = file ? file->parsed : unkept;
    if (auto before = parsed_before(slot, name)) return std::move(*before);
    auto text = read_text_once(path);
    if (!text) return fail(std::move(text.error()));
    return parse_counted(path, std::move(*text), name, slot);
}

Result<SharedXml> read_xml_for_editing_once(const fs::path& path, std::string_view name) {
    std::optional<Parsed> unkept;
    CachedFile* file = cached_file(path);
    if (file) {
        auto text = read_text_once(path);
        if (!text) return fail(std::move(text.error()));
        if (file->text_doc && text->get() == &file->text_doc->text) return read_xml_once(path, name);
    }
    std::optional<Parsed>& slot = file ? file->parsed_for_editing : unkept;
    if (auto before = parsed_before(slot, name)) return std::move(*before);
    auto doc = read_text_doc_once(path);
    if (!doc) return fail(std::move(doc.error()));
    return parse_counted(path, text_of(*doc), name, slot);
}

SharedXml xml_of_text_once(const fs::path& path, const SharedText& text, std::string_view name) {
    const auto parsed_text = cached_file(path) ? read_text_once(path) : Result<SharedText>(SharedText());
    if (!parsed_text || !*parsed_text || parsed_text->get() != text.get()) return nullptr;
    auto doc = read_xml_once(path, name);
    return doc ? std::move(*doc) : nullptr;
}

Result<std::optional<XmlSyntaxError>> read_xml_syntax_error_once(const fs::path& path) {
    const CachedFile* file = cached_file(path);
    if (file && file->parsed && file->parsed->doc) return std::nullopt;
    auto text = read_text_once(path);
    if (!text) return fail(std::move(text.error()));
    return xml_syntax_error(**text);
}

std::shared_ptr<const void> made_before(const fs::path& path, const SharedText& text, std::string_view tag) {
    CachedFile* file = cached_file(path);
    if (!file) return nullptr;
    const auto found = file->made.find({std::string(tag), text.get()});
    return found == file->made.end() ? nullptr : found->second;
}

void keep_made(const fs::path& path, const SharedText& text, std::string_view tag, std::shared_ptr<const void> made) {
    // Only a text the cache holds is a key: another could be freed and its address used again.
    CachedFile* file = cached_file(path);
    if (!file || !(text == file->text || (file->text_doc && text.get() == &file->text_doc->text))) return;
    file->made[{std::string(tag), text.get()}] = std::move(made);
}

std::shared_ptr<const void> worked_out_before(std::string_view kind, const std::string& key) {
    if (!open_cache) return nullptr;
    const auto found = open_cache->worked_out.find(worked_out_key(kind, key));
    return found == open_cache->worked_out.end() ? nullptr : found->second;
}

void keep_worked_out(std::string_view kind, const std::string& key, std::shared_ptr<const void> value) {
    if (open_cache) open_cache->worked_out[worked_out_key(kind, key)] = std::move(value);
}

}  // namespace vrn
