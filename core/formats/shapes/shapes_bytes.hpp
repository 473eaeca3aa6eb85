#pragma once
// Little-endian reading and writing of shapes-file data, shared by the container and the shape
// record. The reader keeps its first failure and reads nothing after it, so a parser checks once
// per phase; every array is checked against the bytes left before it is allocated.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vrn::shapes_bytes {

static_assert(std::endian::native == std::endian::little, "shapes files are read by copying little-endian words");

class Reader {
public:
    explicit Reader(std::string_view data) : data_(data) {}

    std::size_t pos() const { return pos_; }
    std::size_t left() const { return data_.size() - pos_; }
    bool failed() const { return !failure_.empty(); }
    const std::string& failure() const { return failure_; }

    void fail(std::string text) {
        if (failure_.empty()) failure_ = std::move(text);
    }
    // False, and failed with "it ends inside {what}", when fewer than `n` bytes are left.
    bool need(std::uint64_t n, std::string_view what) {
        if (failed()) return false;
        if (n <= left()) return true;
        fail("it ends inside " + std::string(what));
        return false;
    }
    template <class T>
    T scalar(std::string_view what) {
        T value{};
        if (need(sizeof(T), what)) {
            std::memcpy(&value, data_.data() + pos_, sizeof(T));
            pos_ += sizeof(T);
        }
        return value;
    }
    std::uint32_t u32(std::string_view what) { return scalar<std::uint32_t>(what); }
    std::uint16_t u16(std::string_view what) { return scalar<std::uint16_t>(what); }
    float f32(std::string_view what) { return scalar<float>(what); }

    std::string_view bytes(std::uint64_t n, std::string_view what) {
        if (!need(n, what)) return {};
        const std::string_view out = data_.substr(pos_, static_cast<std::size_t>(n));
        pos_ += static_cast<std::size_t>(n);
        return out;
    }
    template <class T>
    void array(std::vector<T>& out, std::uint64_t count, std::string_view what) {
        if (failed()) return;
        if (count > left() / sizeof(T)) {
            need(left() + 1, what);
            return;
        }
        out.resize(static_cast<std::size_t>(count));
        if (count != 0) std::memcpy(out.data(), data_.data() + pos_, out.size() * sizeof(T));
        pos_ += out.size() * sizeof(T);
    }
    // Zero bytes up to a multiple of 4 from the start of the data; any other byte is damage.
    void zero_pad(std::string_view what) {
        const std::size_t pad = (4 - pos_ % 4) % 4;
        const std::string_view got = bytes(pad, what);
        for (char c : got) {
            if (c != 0) {
                fail(std::string(what) + " is not zero");
                return;
            }
        }
    }

private:
    std::string_view data_;
    std::size_t pos_ = 0;
    std::string failure_;
};

class Writer {
public:
    std::string out;

    template <class T>
    void scalar(T value) {
        char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        out.append(raw, sizeof(T));
    }
    void u32(std::uint32_t value) { scalar(value); }
    void u16(std::uint16_t value) { scalar(value); }
    void f32(float value) { scalar(value); }
    void bytes(std::string_view data) { out.append(data); }
    template <class T>
    void array(const std::vector<T>& values) {
        out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
    }
    void zero_pad() { out.append((4 - out.size() % 4) % 4, '\0'); }
};

}  // namespace vrn::shapes_bytes
