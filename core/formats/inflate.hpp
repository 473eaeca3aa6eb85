#pragma once
// A raw deflate stream decoded into a window the caller drains, for pictures whose samples are
// mostly long runs: a match is copied a word or a whole period at a time, where zlib copies it
// byte by byte. It refuses whatever zlib's inflate refuses (codes that are over-subscribed or
// incomplete, distances before the start, lengths and distances that do not exist, a stored block
// whose length check fails, a stream cut short), so that a caller may hand anything it refuses
// to zlib and get zlib's own answer.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vrn {

class Inflater {
public:
    enum class State : std::uint8_t { More, End, Damaged };

    // The room a fill needs after its position: the longest match and a word of slack.
    static constexpr std::size_t kRoom = 258 + 8;
    // The history a match may reach back into, kept by the caller before the position.
    static constexpr std::size_t kHistory = 32768;

    // `input` must outlive the inflater.
    explicit Inflater(std::span<const std::uint8_t> input);

    // Decodes into window[pos..] until fewer than kRoom bytes are left before `cap`, or the
    // stream ends or is found damaged; gives the new position. The window holds the output
    // before `pos`: all of it, or at least kHistory bytes of it.
    std::size_t fill(std::uint8_t* window, std::size_t pos, std::size_t cap);

    State state() const { return state_; }

    struct Table {
        std::vector<std::uint16_t> entries;  // symbol << 4 | code length; 0: no code
        unsigned bits = 0;
    };

private:
    enum class Mode : std::uint8_t { BlockHead, Stored, Codes };

    void refill();
    std::uint32_t take(unsigned n);
    bool overran() const;
    bool start_block();
    bool read_dynamic_tables();
    bool start_stored();
    std::size_t copy_stored(std::uint8_t* window, std::size_t pos, std::size_t cap);
    std::size_t decode_codes(std::uint8_t* window, std::size_t pos, std::size_t cap);
    std::size_t damaged(std::size_t pos);

    const std::uint8_t* begin_;
    const std::uint8_t* at_;
    const std::uint8_t* end_;
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;       // bits held in bits_
    std::size_t padded_ = 0;   // zero bytes read past the end
    std::uint64_t total_ = 0;  // bytes decoded so far
    Mode mode_ = Mode::BlockHead;
    State state_ = State::More;
    bool last_block_ = false;
    std::size_t stored_left_ = 0;
    Table lit_;
    Table dist_;
};

}  // namespace vrn
