// The run and the listing's scanner.
//
// A listing line holds, in any mix: white space; data words (hexadecimal numbers, one
// 16-bit program word each); address directives ("!" and a hexadecimal word address, white
// space allowed after the "!"); and comments ("#" or ";" to the end of the line). Items need
// no separator: one ends where the next character cannot continue it.
//
// The input is taken in chunks, as a line-at-a-time read into a 1024-byte line buffer would
// see it: a whole line with its line feed, or 1023 characters of a longer one. Each chunk is
// scanned as soon as it has arrived, and the records go out before the next wait for input.

#include "tamsel.hpp"

#include <cerrno>
#include <cstring>

#include "builtin_image.hpp"
#include "read_available.hpp"
#include "record_writer.hpp"

namespace tamsel {

namespace {

constexpr std::size_t max_chunk = 1023;
constexpr std::int64_t max_word = 0xFFFF;
constexpr std::int64_t max_word_address = 0x7FFF;
constexpr std::uint32_t last_byte_address = 0xFFFE;

// Per character: its value as a hexadecimal digit, `not_digit`, or `space` for what isspace
// counts as white space in the C locale.
constexpr signed char not_digit = -1;
constexpr signed char space = -2;

struct CharTable {
    signed char kind[256];
    constexpr CharTable() : kind() {
        for (int c = 0; c < 256; ++c) {
            if (c >= '0' && c <= '9')
                kind[c] = static_cast<signed char>(c - '0');
            else if (c >= 'a' && c <= 'f')
                kind[c] = static_cast<signed char>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                kind[c] = static_cast<signed char>(c - 'A' + 10);
            else if (c == ' ' || (c >= '\t' && c <= '\r'))
                kind[c] = space;
            else
                kind[c] = not_digit;
        }
    }
};

constexpr CharTable chars;

inline signed char kind_of(char c) { return chars.kind[static_cast<unsigned char>(c)]; }

inline const char* skip_space(const char* p, const char* end) {
    while (p != end && kind_of(*p) == space) ++p;
    return p;
}

// A chunk is a complete line when it ends in a line feed or a carriage return, or when it is
// shorter than a full buffer: then the input ended during its read.
inline bool chunk_complete(const char* text, std::size_t length) {
    const char last = text[length - 1];
    return last == '\n' || last == '\r' || length < max_chunk;
}

// The input, read as it arrives into a large block and handed out in chunks.
struct ChunkReader {
    Source source;
    std::size_t begin;
    std::size_t end;
    bool at_end;
    int error;
    std::uint64_t consumed;  // bytes handed out in chunks so far
    char buffer[64 * 1024];
};

enum class Read { chunk, more, end };

// Moves what is left to the front and reads once: whatever has arrived, up to a full buffer.
bool fill(ChunkReader& r) {
    const std::size_t left = r.end - r.begin;
    std::memmove(r.buffer, r.buffer + r.begin, left);
    r.begin = 0;
    r.end = left;
    const std::ptrdiff_t n =
        r.source.read(r.source.context, r.buffer + r.end, sizeof r.buffer - r.end, r.error);
    if (n < 0) return false;
    r.end += static_cast<std::size_t>(n);
    r.at_end = n == 0;
    return true;
}

// A chunk is ready once it ends in a line feed, reaches the line buffer's 1023 characters,
// or the input has ended; until then the caller is asked to fill the buffer (Read::more).
Read next_chunk(ChunkReader& r, const char*& text, std::size_t& length) {
    const std::size_t available = r.end - r.begin;
    const bool full = available >= max_chunk;
    text = r.buffer + r.begin;
    const void* line_feed = std::memchr(text, '\n', full ? max_chunk : available);
    if (line_feed != nullptr)
        length = static_cast<std::size_t>(static_cast<const char*>(line_feed) - text) + 1;
    else if (full)
        length = max_chunk;
    else if (r.at_end && available != 0)
        length = available;
    else
        return r.at_end ? Read::end : Read::more;
    r.begin += length;
    r.consumed += length;
    return Read::chunk;
}

struct Conversion {
    std::FILE* err;
    Diagnostics diagnostics;
    std::uint32_t address;       // the current byte address
    std::uint64_t chunk_offset;  // where the chunk being scanned starts in the listing
    std::uint64_t line;          // the line it is on: line feeds before it, plus one
    RecordSink out;
};

// Where a message is about: `at` in the chunk being scanned, or nowhere in the listing.
struct Place {
    bool located;
    std::uint64_t offset;
};

Place in_chunk(const Conversion& c, const char* chunk, const char* at) {
    return {true, c.chunk_offset + static_cast<std::uint64_t>(at - chunk)};
}

constexpr Place nowhere{false, 0};

// One message line, to the hook or else to the error stream, which is flushed: it need not
// be unbuffered (on Windows it is not when redirected).
void say(Conversion& c, MessageKind kind, const char* text, std::size_t length, Place place) {
    if (c.diagnostics.message != nullptr) {
        const Message m{kind, text, length, place.located, place.offset,
                        place.located ? c.line : 0};
        c.diagnostics.message(c.diagnostics.context, m);
        return;
    }
    std::fwrite(text, 1, length, c.err);
    std::fflush(c.err);
}

int report_stream_error(std::FILE* err, int error) {
    std::fprintf(err, "Write error: %s\n", std::strerror(error));
    std::fflush(err);
    return 1;
}

int report_write_error(Conversion& c) {
    char line[256];
    const int n = std::snprintf(line, sizeof line, "Write error: %s\n", std::strerror(c.out.error));
    if (n > 0) say(c, MessageKind::error, line, std::strlen(line), nowhere);
    return 1;
}

// Writes one message line: the phrase, then the text as it stands, NUL bytes included.
// Records written so far go out first, so that they precede it where both streams meet.
int fail(Conversion& c, const char* phrase, const char* text, std::size_t length, Place place) {
    if (!flush_records(c.out)) return report_write_error(c);
    char line[64 + max_chunk + 1];
    const std::size_t phrase_length = std::strlen(phrase);
    if (length > sizeof line - phrase_length - 1) length = sizeof line - phrase_length - 1;
    std::memcpy(line, phrase, phrase_length);
    std::memcpy(line + phrase_length, text, length);
    line[phrase_length + length] = '\n';
    say(c, MessageKind::error, line, phrase_length + length + 1, place);
    return 1;
}

// After a failed write nothing else may be said but the write error, which the run reports
// once the chunk is done.
void warn_routine_overwrite(Conversion& c, Place place) {
    if (flush_records(c.out))
        say(c, MessageKind::warning, routine_warning, sizeof routine_warning - 1, place);
}

// Reads the four characters at p as a word, when they are all hexadecimal digits.
inline bool four_digits(const char* p, int& word) {
    const int d0 = kind_of(p[0]), d1 = kind_of(p[1]), d2 = kind_of(p[2]), d3 = kind_of(p[3]);
    if ((d0 | d1 | d2 | d3) < 0) return false;
    word = d0 << 12 | d1 << 8 | d2 << 4 | d3;
    return true;
}

enum class Scan { done, comment_open, failed };

Scan scan_chunk(Conversion& c, const char* text, std::size_t length) {
    const char* p = text;
    const char* const end = text + length;
    // Five characters from p are in the chunk while p is before this.
    const char* const last_start = text + (length > 4 ? length - 4 : 0);
    std::uint32_t address = c.address;  // kept local: record stores cannot touch it

    // Writes one word at the current address; the text from p is what a failure quotes.
    auto write_word = [&](std::int64_t word) {
        if (address > last_byte_address) {
            fail(c, "Address out of range: ", p, static_cast<std::size_t>(end - p),
                 in_chunk(c, text, p));
            return false;
        }
        write_data_record(c.out, static_cast<std::uint16_t>(address),
                          static_cast<std::uint16_t>(word));
        if (check_routine_overwrite(address)) warn_routine_overwrite(c, in_chunk(c, text, p));
        if (c.diagnostics.word != nullptr)
            c.diagnostics.word(c.diagnostics.context, address, static_cast<std::uint16_t>(word),
                               in_chunk(c, text, p).offset, c.line);
        address += 2;
        return true;
    };

    for (;;) {
        // The usual layout first, in a tight loop: words of four digits, each followed by one
        // white-space character. Everything else takes the general path below.
        int word;
        while (p < last_start && kind_of(p[4]) == space && four_digits(p, word)) {
            if (!write_word(word)) return Scan::failed;
            p += 5;
        }

        p = skip_space(p, end);
        if (p == end) {
            c.address = address;
            if (chunk_complete(text, length)) return Scan::done;
            fail(c, "Line too long: ", text, length, in_chunk(c, text, text));
            return Scan::failed;
        }
        const std::size_t rest = static_cast<std::size_t>(end - p);
        if (*p == '#' || *p == ';') {
            c.address = address;
            return chunk_complete(text, length) ? Scan::done : Scan::comment_open;
        }
        if (*p == '!') {
            const HexNumber n = read_hex_number(p + 1, end);
            if (n.length == 0 || n.value < 0 || n.value > max_word_address) {
                fail(c, "Invalid address: ", p, rest, in_chunk(c, text, p));
                return Scan::failed;
            }
            address = static_cast<std::uint32_t>(2 * n.value);
            p += 1 + n.length;
            continue;
        }
        const HexNumber n = read_hex_number(p, end);
        if (n.length == 0 || n.value < 0 || n.value > max_word) {
            fail(c, "Invalid data: ", p, rest, in_chunk(c, text, p));
            return Scan::failed;
        }
        if (!write_word(n.value)) return Scan::failed;
        p += n.length;
    }
}

}  // namespace

HexNumber read_hex_number(const char* text, const char* end) {
    const char* p = skip_space(text, end);
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p != end && *p == '0' && end - p >= 3 && (p[1] | 0x20) == 'x' && kind_of(p[2]) >= 0)
        p += 2;
    if (p == end || kind_of(*p) < 0) return {0, 0};

    // Leading zeros are skipped so that the count of the other digits tells the width.
    while (*p == '0' && p + 1 != end && kind_of(p[1]) >= 0) ++p;
    const char* const first = p;
    std::uint64_t magnitude = 0;
    signed char digit;
    while (p != end && (digit = kind_of(*p)) >= 0) {
        magnitude = magnitude << 4 | static_cast<std::uint64_t>(digit);
        ++p;
    }
    const std::int64_t number =
        p - first > 8 ? hex_saturated : static_cast<std::int64_t>(magnitude);
    return {static_cast<std::size_t>(p - text), negative ? -number : number};
}

int run(Source in, std::FILE* out, std::FILE* err, const Diagnostics& diagnostics) {
    static_assert(sizeof(ChunkReader) + sizeof(Conversion) < std::size_t{128} * 1024,
                  "small enough for the stack");
    Conversion c;
    c.err = err;
    c.diagnostics = diagnostics;
    c.address = 0;
    c.chunk_offset = 0;
    c.line = 1;
    init_record_sink(c.out, out);
    // Zeroed whole (64 KiB, once per run): the source writes the buffer through a function
    // pointer, which static analysis cannot follow.
    ChunkReader reader{};
    reader.source = in;

    write_builtin_image(c.out);

    // A comment runs to the end of its line, however many chunks that takes.
    bool in_comment = false;
    for (;;) {
        const char* text = nullptr;
        std::size_t length = 0;
        const Read read = next_chunk(reader, text, length);
        if (read == Read::end) break;
        if (read == Read::more) {
            // Everything converted so far goes out before the wait for more input.
            if (!flush_records(c.out)) return report_write_error(c);
            if (fill(reader)) continue;
            const char* reason = std::strerror(reader.error);
            return fail(c, "Read error: ", reason, std::strlen(reason), nowhere);
        }
        c.chunk_offset = reader.consumed - length;
        if (in_comment) {
            in_comment = !chunk_complete(text, length);
        } else {
            const Scan scan = scan_chunk(c, text, length);
            if (scan == Scan::failed) return 1;
            in_comment = scan == Scan::comment_open;
            if (c.out.error != 0) return report_write_error(c);
        }
        if (text[length - 1] == '\n') ++c.line;
    }

    write_end_record(c.out);
    if (!flush_records(c.out)) return report_write_error(c);
    return 0;
}

int run(std::FILE* in, std::FILE* out, std::FILE* err) {
    const auto read = [](void* stream, char* buffer, std::size_t size, int& error) {
        return read_available(static_cast<std::FILE*>(stream), buffer, size, error);
    };
    return run(Source{read, in}, out, err);
}

int close_output(std::FILE* out, std::FILE* err, int status) {
    errno = 0;
    if (std::fclose(out) != 0 && status == 0)
        return report_stream_error(err, errno != 0 ? errno : EIO);
    return status;
}

}  // namespace tamsel
