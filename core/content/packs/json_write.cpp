// The writer of "pack.json". Written by hand rather than through the JSON library so that the
// layout is fixed here, byte for byte, whatever the library's version does.

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/content/packs/json.hpp"

namespace vrn {

namespace {

// Objects and lists with one member or element per line, two blanks per level; empty ones as
// "{}" and "[]" on their member's line.
class PrettyWriter {
public:
    // Only ever appended to, so the order of the calls is the order of the text. serialize_pack
    // moves it out once the root object is closed.
    std::string out;

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_list() { open('['); }
    void end_list() { close(']'); }

    // Starts a member of the open object; its value follows.
    void key(std::string_view name) {
        next_line();
        quoted(name);
        out += ": ";
    }
    // Starts an element of the open list.
    void element() { next_line(); }

    void value(std::string_view text) { quoted(text); }
    void value(std::uint64_t number) { fmt::format_to(std::back_inserter(out), "{}", number); }
    void value(bool flag) { out += flag ? "true" : "false"; }
    void null() { out += "null"; }

private:
    std::vector<bool> empty_;  // per open level: nothing written in it yet

    // The bracket goes on the current line and no line break follows yet; the first member or
    // element brings its own. That is what lets an empty object stay "{}".
    void open(char bracket) {
        out += bracket;
        empty_.push_back(true);
    }
    void close(char bracket) {
        // Read before the pop, since afterwards back() would speak of the enclosing level.
        const bool was_empty = empty_.back();
        empty_.pop_back();
        // The level is already popped here, so the closing bracket gets the indent of the line
        // that opened it: a non-empty list directly in the root object closes with two blanks and
        // "]".
        if (!was_empty) new_line();
        out += bracket;
    }
    // Needs an open level, as back() on an empty vector is undefined. For two keys in one object,
    // the first call writes just the line break, while the second first puts ',' behind the
    // previous value. The comma thus belongs to the next entry, and none trails the last one.
    void next_line() {
        if (!empty_.back()) out += ',';
        empty_.back() = false;
        new_line();
    }
    void new_line() {
        out += '\n';
        out.append(2 * empty_.size(), ' ');
    }
    void quoted(std::string_view text) {
        out += '"';
        for (const char c : text) escaped(c);
        out += '"';
    }
    void escaped(char c) {
        switch (c) {
            case '"': out += "\\\""; return;
            case '\\': out += "\\\\"; return;
            case '\b': out += "\\b"; return;
            case '\t': out += "\\t"; return;
            case '\n': out += "\\n"; return;
            case '\f': out += "\\f"; return;
            case '\r': out += "\\r"; return;
            default: break;
        }
        // Where plain char is signed, byte 0xC3 would be -61 and pass for a control character.
        // Cast, it is 195 and goes out unchanged, which keeps multi-byte UTF-8 text intact.
        if (static_cast<unsigned char>(c) < 0x20) {
            fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(c));
            return;
        }
        out += c;
    }
};

void put(PrettyWriter& w, std::string_view text) { w.value(text); }
void put(PrettyWriter& w, const std::string& text) { w.value(std::string_view(text)); }
void put(PrettyWriter& w, std::uint64_t number) { w.value(number); }
// An exact match for the narrow type: without it the call would be ambiguous, as converting to
// std::uint64_t and to bool rank the same.
void put(PrettyWriter& w, std::uint8_t number) { w.value(static_cast<std::uint64_t>(number)); }
// A character pointer or string literal would also land here, because pointer to bool is a
// standard conversion and beats the one to std::string_view. Text has to arrive as a string or a
// view.
void put(PrettyWriter& w, bool flag) { w.value(flag); }
void put(PrettyWriter& w, DocKind kind) { w.value(doc_kind_value(kind)); }
// Declared ahead of the templates below: ordinary lookup from a template body sees only what
// precedes it, and argument-dependent lookup does not reach this namespace for types that live
// elsewhere.
void put(PrettyWriter& w, const AttrPair& pair);
void put(PrettyWriter& w, const Step& step);
void put(PrettyWriter& w, const FoliageReg& reg);
void put(PrettyWriter& w, const Edit& e);
void put(PrettyWriter& w, const Item& item);

// An absent value still gets its member, as null, so the set of keys does not depend on the data.
template <class T>
void put(PrettyWriter& w, const std::optional<T>& value) {
    if (value) {
        put(w, *value);
    } else {
        w.null();
    }
}

template <class T>
void put(PrettyWriter& w, const std::vector<T>& list) {
    w.begin_list();
    // The element type picks the overload, so a list of attribute pairs comes out as a list of
    // lists.
    for (const T& element : list) {
        w.element();
        put(w, element);
    }
    w.end_list();
}

template <class T>
void member(PrettyWriter& w, std::string_view name, const T& value) {
    w.key(name);
    put(w, value);
}

// A list of exactly two elements, not an object; position alone tells first from second.
void put(PrettyWriter& w, const AttrPair& pair) {
    w.begin_list();
    w.element();
    put(w, pair.first);
    w.element();
    put(w, pair.second);
    w.end_list();
}

void put(PrettyWriter& w, const Step& step) {
    w.begin_object();
    member(w, "tag", step.tag);
    member(w, "attr", step.attr);
    w.end_object();
}

void put(PrettyWriter& w, const FoliageReg& reg) {
    w.begin_object();
    member(w, "layer_name", reg.layer_name);
    member(w, "xml", reg.xml);
    member(w, "state_channels", reg.state_channels);
    member(w, "fruit", reg.fruit);
    w.end_object();
}

// The members of each operation, in their stored order.
void members(PrettyWriter& w, const edit::Child& e) {
    member(w, "doc", e.doc);
    member(w, "parent", e.parent);
    member(w, "xml", e.xml);
    member(w, "ids", e.ids);
    // The stored key differs from the field's name, since `requires` is a C++ keyword. The same
    // holds for "template" in edit::Sound.
    member(w, "requires", e.requires_tag);
}
void members(PrettyWriter& w, const edit::List& e) {
    member(w, "doc", e.doc);
    member(w, "path", e.path);
    member(w, "attr", e.attr);
    member(w, "create", e.create);
    member(w, "requires", e.requires_tag);
}
void members(PrettyWriter& w, const edit::Sound& e) { member(w, "template", e.sound_template); }
void members(PrettyWriter& w, const edit::Height& e) { member(w, "xml", e.xml); }
void members(PrettyWriter& w, const edit::Mission& e) {
    member(w, "mission", e.mission);
    member(w, "variant", e.variant);
    member(w, "xml", e.xml);
    member(w, "needs", e.needs);
}
void members(PrettyWriter& w, const edit::Effect& e) { member(w, "xml", e.xml); }
void members(PrettyWriter& w, const edit::EffectList& e) {
    member(w, "effect_type", e.effect_type);
    member(w, "file", e.file);
    member(w, "tag", e.tag);
    member(w, "attr", e.attr);
    member(w, "material", e.material);
    member(w, "co", e.co);
}
void members(PrettyWriter& w, const edit::Feed& e) {
    member(w, "tag", e.tag);
    member(w, "parent_tag", e.parent_tag);
    member(w, "parent_key", e.parent_key);
    member(w, "own_key", e.own_key);
    member(w, "co", e.co);
}

// The operation's name comes first, then its own members beside it in the same object rather than
// in a nested one.
void put(PrettyWriter& w, const Edit& e) {
    w.begin_object();
    member(w, "op", edit_op_name(e));
    // The overload of members is chosen by the alternative held. Adding an alternative without an
    // overload for it does not compile.
    std::visit([&](const auto& op) { members(w, op); }, e);
    w.end_object();
}

void put(PrettyWriter& w, const Item& item) {
    w.begin_object();
    member(w, "key", item.key);
    member(w, "kind", item.kind);
    member(w, "name", item.name);
    member(w, "title", item.title);
    member(w, "group", item.group);
    member(w, "detail", item.detail);
    member(w, "files", item.files);
    member(w, "bytes", item.bytes);
    member(w, "deps", item.deps);
    member(w, "companions", item.companions);
    member(w, "foliage", item.foliage);
    member(w, "edits", item.edits);
    member(w, "l10n", item.l10n);
    member(w, "blocked", item.blocked);
    member(w, "needs_mods", item.needs_mods);
    member(w, "edited", item.edited);
    member(w, "icon", item.icon);
    w.end_object();
}

// Two levels of objects, language and then text name, each in the container's own iteration order.
// A language without entries would be written as "{}".
void put_texts(PrettyWriter& w, const PackTexts& texts) {
    w.begin_object();
    for (const auto& [language, entries] : texts) {
        w.key(language);
        w.begin_object();
        for (const auto& [name, text] : entries) member(w, name, text);
        w.end_object();
    }
    w.end_object();
}

}  // namespace

std::string serialize_pack(const Pack& pack) {
    PrettyWriter w;
    w.begin_object();
    member(w, "id", pack.id);
    member(w, "title", pack.title);
    member(w, "source", pack.source);
    member(w, "version", pack.version);
    member(w, "author", pack.author);
    member(w, "created", pack.created);
    member(w, "items", pack.items);
    // put_texts is not an overload of put, so the key is written by hand instead of through
    // member.
    w.key("l10n");
    put_texts(w, pack.l10n);
    member(w, "mission_base", pack.mission_base);
    member(w, "skipped", pack.skipped);
    w.end_object();
    // Returning a member of a local object would copy it; the explicit move hands over the buffer.
    // The text ends with the closing brace, without a line break.
    return std::move(w.out);
}

}  // namespace vrn
