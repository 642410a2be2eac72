// What the tests of the diagnostics hook share: a hook that notes everything it hears, a
// source that hands out a listing in pieces and may fail, and the data records of an output
// read back by a small parser of their own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tamsel.hpp"
#include "test_support.hpp"

namespace hook_support {

// A message as the hook heard it, every field.
struct Said {
    tamsel::MessageKind kind;
    bool located;
    std::uint64_t offset, line;
    std::string text;
    bool operator==(const Said& o) const {
        return kind == o.kind && located == o.located && offset == o.offset && line == o.line &&
               text == o.text;
    }
};

struct Word {
    std::uint32_t address;  // byte address
    unsigned word;
    std::uint64_t offset, line;
    bool operator==(const Word& o) const {
        return address == o.address && word == o.word && offset == o.offset && line == o.line;
    }
};

inline void PrintTo(const Said& s, std::ostream* os) {
    *os << (s.kind == tamsel::MessageKind::error ? "error" : "warning")
        << (s.located ? " at " + std::to_string(s.offset) + ", line " + std::to_string(s.line)
                      : " not located (" + std::to_string(s.offset) + ", " + std::to_string(s.line) + ")")
        << ": " << ::testing::PrintToString(s.text);
}
inline void PrintTo(const Word& w, std::ostream* os) {
    *os << "word " << w.word << " at byte " << w.address << ", offset " << w.offset << ", line " << w.line;
}

// An error that no listing item caused: no place.
inline Said unlocated(const std::string& text) { return {tamsel::MessageKind::error, false, 0, 0, text}; }
inline Said error_at(std::uint64_t offset, std::uint64_t line, const std::string& text) {
    return {tamsel::MessageKind::error, true, offset, line, text};
}
inline Said warning_at(std::uint64_t offset, std::uint64_t line) {
    return {tamsel::MessageKind::warning, true, offset, line, "Warning: overwriting RS232 routine\n"};
}

struct Heard {
    std::vector<Said> said;
    std::vector<Word> words;
};

inline void hear_message(void* context, const tamsel::Message& m) {
    static_cast<Heard*>(context)->said.push_back({m.kind, m.located, m.offset, m.line, std::string(m.text, m.length)});
}

inline void hear_word(void* context, std::uint32_t address, std::uint16_t word, std::uint64_t offset,
                      std::uint64_t line) {
    static_cast<Heard*>(context)->words.push_back({address, word, offset, line});
}

// Both functions, or one of them: the other null.
enum class Hook { both, message_only, word_only, neither };

inline const char* shape_name(Hook which) {
    switch (which) {
        case Hook::both: return "both";
        case Hook::message_only: return "message_only";
        case Hook::word_only: return "word_only";
        case Hook::neither: break;
    }
    return "neither";
}

inline void PrintTo(Hook which, std::ostream* os) { *os << shape_name(which); }

inline tamsel::Diagnostics hook(Hook which, Heard& heard) {
    return {which == Hook::both || which == Hook::message_only ? hear_message : nullptr,
            which == Hook::both || which == Hook::word_only ? hear_word : nullptr, &heard};
}

constexpr std::size_t never = static_cast<std::size_t>(-1);
constexpr std::size_t whole = std::size_t{1} << 20;
constexpr std::size_t line_by_line = 0;

// The listing in reads of at most `piece` bytes (line_by_line: up to and with the next line
// feed), failing with EIO once `fail_at` bytes have been handed out.
struct Pieces {
    std::string text;
    std::size_t piece;
    std::size_t fail_at;
    std::size_t at;
};

inline std::ptrdiff_t read_pieces(void* context, char* buffer, std::size_t size, int& error) {
    Pieces& p = *static_cast<Pieces*>(context);
    if (p.at == p.fail_at) {
        error = EIO;
        return -1;
    }
    std::size_t n = std::min({size, p.text.size() - p.at, p.fail_at - p.at});
    if (p.piece == line_by_line) {
        const std::size_t line_feed = p.text.find('\n', p.at);
        if (line_feed != std::string::npos) n = std::min(n, line_feed + 1 - p.at);
    } else {
        n = std::min(n, p.piece);
    }
    std::memcpy(buffer, p.text.data() + p.at, n);
    p.at += n;
    return static_cast<std::ptrdiff_t>(n);
}

struct Ran {
    Heard heard;
    std::string err;  // what reached the error stream
    int status;
};

// One run with the hook on `out`, which stays open for the caller.
inline Ran run_hooked(const std::string& listing, Hook which, std::FILE* out, std::size_t piece = whole,
                      std::size_t fail_at = never) {
    Ran r;
    Pieces pieces{listing, piece, fail_at, 0};
    std::FILE* err = test_support::temporary_stream();
    r.status = tamsel::run(tamsel::Source{read_pieces, &pieces}, out, err, hook(which, r.heard));
    r.err = test_support::read_stream(err);
    std::fclose(err);
    return r;
}

// The data records after the image in an output, as (address, word), and whether the end
// record closes it; a line that is no two-byte data record is added as address ~0.
struct Records {
    std::vector<std::pair<std::uint32_t, unsigned>> data;
    bool ended;
};

inline Records records_after_image(const std::string& out) {
    Records r{{}, false};
    const std::string& image = test_support::image_records();
    if (out.compare(0, image.size(), image) != 0) {
        r.data.push_back({~0u, 0});
        return r;
    }
    for (std::size_t at = image.size(); at < out.size();) {
        const std::size_t line_feed = out.find('\n', at);
        const std::string line = out.substr(at, line_feed == std::string::npos ? std::string::npos : line_feed - at);
        at = line_feed == std::string::npos ? out.size() : line_feed + 1;
        if (line == ":00000001FF" && at == out.size()) {
            r.ended = true;
        } else if (line.size() == 15 && line.compare(0, 3, ":02") == 0 && line.compare(7, 2, "00") == 0) {
            const auto hex = [&](std::size_t from, std::size_t n) {
                return static_cast<unsigned>(std::strtoul(line.substr(from, n).c_str(), nullptr, 16));
            };
            r.data.push_back({hex(3, 4), hex(11, 2) << 8 | hex(9, 2)});
        } else {
            r.data.push_back({~0u, 0});
        }
    }
    return r;
}

}  // namespace hook_support
