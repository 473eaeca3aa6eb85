/*
 * Decodes a raw DEFLATE stream into a window the caller owns, pausing when room runs short and
 * going on at the next fill call. fill drives the modes: start_block reads a block head and
 * readies its tables, then copy_stored or decode_codes produces output until the block ends. Codes
 * are read from a 64-bit bit buffer that refill tops up and take consumes, so a refill must cover
 * the takes that follow it. Past the end of the input refill supplies counted zero bits, and
 * overran tells later whether they were used.
 */
#include "core/formats/inflate.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace vrn {

namespace {

// Indexed by symbol - 257 together with kLengthExtra: symbol 266 gives index 9, base 13 with one
// extra bit, so lengths 13 and 14.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by the distance symbol together with kDistExtra: symbol 6 has base 9 and two extra bits,
// so distances 9 to 12.
constexpr std::array<std::uint16_t, 30> kDistBase = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                     33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the code lengths of its code-length code.
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// What a code is for: zlib allows an incomplete code only for lengths and distances, and then
// only a code of one bit.
enum class CodeKind : std::uint8_t { CodeLengths, Lengths, Distances };

// The canonical code of `lengths` as a table read with the stream's next `bits` bits (first bit
// lowest); false where zlib refuses the code.
bool build_table(std::span<const std::uint8_t> lengths, CodeKind kind, Inflater::Table& table) {
    std::array<std::uint16_t, 16> count{};
    for (const std::uint8_t l : lengths) ++count[l];
    // Unused symbols must not count, or the first code below would start too high.
    count[0] = 0;
    unsigned max = 15;
    while (max > 0 && count[max] == 0) --max;
    if (max == 0) {
        // No codes at all: only a block that never uses them may go on.
        if (kind != CodeKind::Distances) return false;
        // Both entries stay 0, so the first distance looked up in this block fails in
        // decode_codes.
        table.bits = 1;
        table.entries.assign(2, 0);
        return true;
    }
    // Counts the codes still free at each length. Lengths {1, 2, 2} leave 2 - 1 = 1, then 2 - 2 =
    // 0, which is complete.
    int left = 1;
    for (unsigned l = 1; l <= 15; ++l) {
        left = 2 * left - count[l];
        if (left < 0) return false;  // over-subscribed
    }
    if (left > 0 && (kind == CodeKind::CodeLengths || max != 1)) return false;  // incomplete
    std::array<std::uint32_t, 16> next{};
    // First code of each length: for {1, 2, 2} these are 0 for length 1 and binary 10 for length
    // 2.
    for (unsigned l = 1, code = 0; l <= 15; ++l) {
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    table.bits = max;
    table.entries.assign(std::size_t{1} << max, 0);
    for (std::size_t sym = 0; sym < lengths.size(); ++sym) {
        const unsigned l = lengths[sym];
        if (l == 0) continue;
        const std::uint32_t code = next[l]++;
        std::uint32_t reversed = 0;
        // Codes arrive with their top bit first while the buffer is read from its lowest bit, so
        // the index is the code mirrored.
        for (unsigned b = 0; b < l; ++b) reversed |= ((code >> b) & 1u) << (l - 1 - b);
        // The symbol sits above four bits of code length. A real code has length 1 to 15, so zero
        // low bits mark an index no code reaches.
        const auto entry = static_cast<std::uint16_t>(sym << 4 | l);
        // The bits above a short code belong to whatever follows, so each of their values gets the
        // same entry. With a 2-bit table, a code 0 of length 1 fills indexes 0 and 2.
        for (std::size_t i = reversed; i < table.entries.size(); i += std::size_t{1} << l) table.entries[i] = entry;
    }
    return true;
}

// Copies a match of `length` bytes from `distance` back; may write up to 8 bytes past its end.
void copy_match(std::uint8_t* dst, std::size_t distance, std::size_t length) {
    const std::uint8_t* src = dst - distance;
    if (distance >= 8) {
        std::uint8_t* const end = dst + length;
        // The source stays at least 8 bytes behind, so the two sides of each copy never overlap.
        do {
            std::memcpy(dst, src, 8);
            dst += 8;
            src += 8;
        } while (dst < end);
        return;
    }
    if (distance == 1) {
        std::memset(dst, *src, length);
        return;
    }
    // A short period: the bytes copied so far are whole periods, so each copy may double them.
    std::size_t done = 0;
    // With distance 3 and length 10 the copies are 3, 6 and 1 bytes, each reading only bytes
    // already written.
    std::size_t span = distance;
    while (done < length) {
        const std::size_t n = std::min(span, length - done);
        std::memcpy(dst + done, src, n);
        done += n;
        span += n;
    }
}

}  // namespace

// Only pointers are kept, so the input must outlive the object.
Inflater::Inflater(std::span<const std::uint8_t> input)
    : begin_(input.data()), at_(input.data()), end_(input.data() + input.size()) {}

// Holds at least 56 bits (zero bits past the end of the input, counted in padded_).
void Inflater::refill() {
    if (end_ - at_ >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, at_, 8);
        if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
        bits_ |= word << count_;
        // Advances only by the whole bytes that fit: with 13 bits held, 6 bytes are taken and the
        // count becomes 61, which is also 13 | 56. Bits loaded above the count are the true next
        // input, so a later refill ORs the same values over them.
        at_ += (63 - count_) >> 3;
        count_ |= 56;
        return;
    }
    while (count_ <= 56) {
        if (at_ < end_) {
            bits_ |= std::uint64_t{*at_++} << count_;
        } else {
            ++padded_;
        }
        count_ += 8;
    }
}

// The caller must have n bits buffered, since count_ is not checked here. n may be 0, which gives
// 0.
std::uint32_t Inflater::take(unsigned n) {
    const auto v = static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
    bits_ >>= n;
    count_ -= n;
    return v;
}

// Whether more bits were used than the input holds.
bool Inflater::overran() const { return padded_ * 8 > count_; }

// Returns the position unchanged so that a decoder can fail in one expression; the state is what
// tells the caller, and it ends fill's loop.
std::size_t Inflater::damaged(std::size_t pos) {
    state_ = State::Damaged;
    return pos;
}

bool Inflater::start_block() {
    refill();
    last_block_ = take(1) != 0;
    switch (take(2)) {
        case 0: return start_stored();
        case 1: {
            std::array<std::uint8_t, 320> lengths{};
            std::fill_n(lengths.begin(), 144, 8);
            std::fill_n(lengths.begin() + 144, 112, 9);
            std::fill_n(lengths.begin() + 256, 24, 7);
            std::fill_n(lengths.begin() + 280, 8, 8);
            // All 32 five-bit distance codes are needed to make the code complete, though
            // decode_codes refuses symbols 30 and 31.
            std::fill_n(lengths.begin() + 288, 32, 5);
            if (!build_table(std::span(lengths).first(288), CodeKind::Lengths, lit_)) return false;
            if (!build_table(std::span(lengths).subspan(288), CodeKind::Distances, dist_)) return false;
            mode_ = Mode::Codes;
            return !overran();
        }
        case 2:
            if (!read_dynamic_tables()) return false;
            mode_ = Mode::Codes;
            return true;
        default: return false;
    }
}

bool Inflater::read_dynamic_tables() {
    const unsigned nlen = take(5) + 257;
    const unsigned ndist = take(5) + 1;
    const unsigned ncode = take(4) + 4;
    if (nlen > 286 || ndist > 30) return false;
    std::array<std::uint8_t, 19> code_lengths{};
    for (unsigned i = 0; i < ncode; ++i) {
        refill();
        code_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(take(3));
    }
    Table codes;
    if (!build_table(code_lengths, CodeKind::CodeLengths, codes)) return false;
    // Both sets of lengths share one array because a repeat may run from the literal lengths on
    // into the distance lengths.
    std::array<std::uint8_t, 286 + 30> lengths{};
    const std::uint64_t mask = (std::uint64_t{1} << codes.bits) - 1;
    for (unsigned i = 0; i < nlen + ndist;) {
        refill();
        const std::uint16_t e = codes.entries[bits_ & mask];
        if ((e & 15) == 0) return false;
        take(e & 15);
        const unsigned sym = e >> 4;
        if (sym < 16) {
            lengths[i++] = static_cast<std::uint8_t>(sym);
            continue;
        }
        std::uint8_t value = 0;
        unsigned repeat = 0;
        if (sym == 16) {
            // Symbol 16 repeats the previous length, so it cannot come first.
            if (i == 0) return false;
            value = lengths[i - 1];
            repeat = 3 + take(2);
        } else if (sym == 17) {
            repeat = 3 + take(3);
        } else {
            repeat = 11 + take(7);
        }
        if (i + repeat > nlen + ndist) return false;
        std::fill_n(lengths.begin() + i, repeat, value);
        i += repeat;
    }
    if (overran() || lengths[256] == 0) return false;  // a block must be able to end
    const std::span<const std::uint8_t> all(lengths);
    return build_table(all.first(nlen), CodeKind::Lengths, lit_) &&
           build_table(all.subspan(nlen, ndist), CodeKind::Distances, dist_);
}

// A stored block starts at the next whole byte, with its length and the length's complement.
bool Inflater::start_stored() {
    // Bytes are loaded whole, so the count modulo 8 is what remains of the current byte.
    take(count_ % 8);
    refill();
    const std::uint32_t len = take(16);
    const std::uint32_t nlen = take(16);
    if (overran() || len != (~nlen & 0xFFFFu)) return false;
    // Give back the whole bytes held and read on from the input itself.
    const std::size_t held = count_ / 8 - padded_;
    // With 24 bits held and no padding, this steps back 3 bytes. The overran check above keeps the
    // subtraction of padded_ from going below zero.
    at_ -= held;
    // Must be cleared fully, as refill may have left input bits above the count that would mix
    // with the next block's head.
    bits_ = 0;
    count_ = 0;
    padded_ = 0;
    stored_left_ = len;
    mode_ = Mode::Stored;
    return true;
}

std::size_t Inflater::copy_stored(std::uint8_t* window, std::size_t pos, std::size_t cap) {
    const std::size_t n = std::min({stored_left_, cap - pos, static_cast<std::size_t>(end_ - at_)});
    std::memcpy(window + pos, at_, n);
    at_ += n;
    stored_left_ -= n;
    total_ += n;
    // The block promised more bytes than the input has. Running out of window room instead just
    // leaves the rest for the next call.
    if (stored_left_ > 0 && at_ == end_) return damaged(pos + n);
    if (stored_left_ == 0) mode_ = Mode::BlockHead;
    return pos + n;
}

std::size_t Inflater::decode_codes(std::uint8_t* window, std::size_t pos, std::size_t cap) {
    const std::uint16_t* lit = lit_.entries.data();
    const std::uint16_t* dist = dist_.entries.data();
    const std::uint64_t lit_mask = (std::uint64_t{1} << lit_.bits) - 1;
    const std::uint64_t dist_mask = (std::uint64_t{1} << dist_.bits) - 1;
    const std::size_t start = pos;
    // kRoom has to cover the longest match with copy_match's overshoot: 258 bytes are written as
    // 264.
    while (pos + kRoom <= cap) {
        // One refill serves a whole match: at most 15 + 5 bits for the length and 15 + 13 for the
        // distance, 48 of the 56 held.
        refill();
        const std::uint16_t e = lit[bits_ & lit_mask];
        if ((e & 15) == 0) return damaged(pos);
        take(e & 15);
        const unsigned sym = e >> 4;
        if (sym < 256) {
            window[pos++] = static_cast<std::uint8_t>(sym);
            continue;
        }
        if (sym == 256) {
            mode_ = Mode::BlockHead;
            break;
        }
        if (sym - 257 >= kLengthBase.size()) return damaged(pos);
        const std::size_t length = kLengthBase[sym - 257] + take(kLengthExtra[sym - 257]);
        const std::uint16_t d = dist[bits_ & dist_mask];
        if ((d & 15) == 0) return damaged(pos);
        take(d & 15);
        const unsigned dsym = d >> 4;
        if (dsym >= kDistBase.size()) return damaged(pos);
        const std::size_t distance = kDistBase[dsym] + take(kDistExtra[dsym]);
        // A match must start inside the window and inside output already made; total_ lacks this
        // call's bytes until the loop ends. The caller must therefore keep earlier output, up to
        // 32768 bytes, directly before pos.
        if (distance > pos || distance > total_ + (pos - start)) return damaged(pos);
        copy_match(window + pos, distance, length);
        pos += length;
    }
    total_ += pos - start;
    // Checked once after the loop, not for each symbol. Padding may have decoded to output by
    // then, so the state decides whether the bytes count.
    if (overran()) return damaged(pos);
    return pos;
}

// Returns the new end of output in the window. When less than kRoom is free the state stays More,
// even if the last block has just finished, and another call with room is needed to reach End.
std::size_t Inflater::fill(std::uint8_t* window, std::size_t pos, std::size_t cap) {
    while (state_ == State::More && pos + kRoom <= cap) {
        if (mode_ == Mode::BlockHead) {
            if (last_block_) {
                state_ = State::End;
                break;
            }
            if (!start_block()) return damaged(pos);
        } else if (mode_ == Mode::Stored) {
            pos = copy_stored(window, pos, cap);
        } else {
            pos = decode_codes(window, pos, cap);
        }
    }
    return pos;
}

}  // namespace vrn
