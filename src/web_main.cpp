// The converter's entry for the web page: the listing's bytes in; the records, the messages
// with where each is about, every listing word with where it stands, and the exit status out.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tamsel.hpp"

namespace {

// Read by the page through tamsel_result(): 32-bit fields, as wasm32 pointers are.
struct Result {
    std::uint32_t out, out_size;        // standard output's bytes
    std::uint32_t err, err_size;        // standard error's bytes
    std::uint32_t messages, message_count;  // MessageEntry records
    std::uint32_t words, word_count;        // WordEntry records
    std::int32_t status;
};

struct MessageEntry {
    std::uint32_t kind;  // 0 warning, 1 error
    std::uint32_t located;
    std::uint32_t offset, line;
    std::uint32_t begin, end;  // the message's bytes within standard error
};

struct WordEntry {
    std::uint32_t address;  // byte address
    std::uint32_t word;
    std::uint32_t offset, line;
};

// The page reads these three at these offsets (web/convert/results.js's table).
static_assert(sizeof(Result) == 36, "Result: 36 bytes");
static_assert(offsetof(Result, out) == 0 && offsetof(Result, out_size) == 4, "Result: out, out_size");
static_assert(offsetof(Result, err) == 8 && offsetof(Result, err_size) == 12, "Result: err, err_size");
static_assert(offsetof(Result, messages) == 16 && offsetof(Result, message_count) == 20,
              "Result: messages, message_count");
static_assert(offsetof(Result, words) == 24 && offsetof(Result, word_count) == 28, "Result: words, word_count");
static_assert(offsetof(Result, status) == 32, "Result: status");
static_assert(sizeof(MessageEntry) == 24, "MessageEntry: 24 bytes");
static_assert(offsetof(MessageEntry, kind) == 0 && offsetof(MessageEntry, located) == 4, "MessageEntry: kind, located");
static_assert(offsetof(MessageEntry, offset) == 8 && offsetof(MessageEntry, line) == 12, "MessageEntry: offset, line");
static_assert(offsetof(MessageEntry, begin) == 16 && offsetof(MessageEntry, end) == 20, "MessageEntry: begin, end");
static_assert(sizeof(WordEntry) == 16, "WordEntry: 16 bytes");
static_assert(offsetof(WordEntry, address) == 0 && offsetof(WordEntry, word) == 4, "WordEntry: address, word");
static_assert(offsetof(WordEntry, offset) == 8 && offsetof(WordEntry, line) == 12, "WordEntry: offset, line");

struct Listing {
    const char* data;
    std::size_t size;
    std::size_t at;
};

struct Collected {
    std::FILE* err;
    std::vector<MessageEntry> messages;
    std::vector<WordEntry> words;
};

std::vector<char> input;
Result result;
Collected collected;
char* out_data = nullptr;
char* err_data = nullptr;

std::ptrdiff_t read_listing(void* context, char* buffer, std::size_t size, int&) {
    Listing& l = *static_cast<Listing*>(context);
    std::size_t n = l.size - l.at;
    if (n > size) n = size;
    std::memcpy(buffer, l.data + l.at, n);
    l.at += n;
    return static_cast<std::ptrdiff_t>(n);
}

// Each message goes to standard error as the program writes it, and is noted with its place.
void on_message(void* context, const tamsel::Message& m) {
    Collected& c = *static_cast<Collected*>(context);
    std::fflush(c.err);
    const long begin = std::ftell(c.err);
    std::fwrite(m.text, 1, m.length, c.err);
    const auto at = static_cast<std::uint32_t>(begin < 0 ? 0 : begin);
    c.messages.push_back({m.kind == tamsel::MessageKind::error ? 1u : 0u, m.located ? 1u : 0u,
                          static_cast<std::uint32_t>(m.offset), static_cast<std::uint32_t>(m.line),
                          at, at + static_cast<std::uint32_t>(m.length)});
}

void on_word(void* context, std::uint32_t address, std::uint16_t word, std::uint64_t offset,
             std::uint64_t line) {
    Collected& c = *static_cast<Collected*>(context);
    c.words.push_back({address, word, static_cast<std::uint32_t>(offset),
                       static_cast<std::uint32_t>(line)});
}

std::uint32_t address_of(const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

}  // namespace

extern "C" {

// Room for a listing of `size` bytes, which the page fills before tamsel_convert.
EMSCRIPTEN_KEEPALIVE char* tamsel_input(std::size_t size) {
    input.assign(size + 1, '\0');
    return input.data();
}

// Converts the listing in the input room, as the program converts its standard input.
EMSCRIPTEN_KEEPALIVE const Result* tamsel_convert(std::size_t size) {
    std::free(out_data);
    std::free(err_data);
    out_data = nullptr;
    err_data = nullptr;
    std::size_t out_size = 0;
    std::size_t err_size = 0;
    collected.messages.clear();
    collected.words.clear();
    Listing listing{input.data(), size, 0};
    std::FILE* out = open_memstream(&out_data, &out_size);
    collected.err = open_memstream(&err_data, &err_size);
    if (out == nullptr || collected.err == nullptr) {  // out of memory
        if (out != nullptr) std::fclose(out);
        if (collected.err != nullptr) std::fclose(collected.err);
        result = Result{0, 0, 0, 0, 0, 0, 0, 0, 1};
        return &result;
    }
    const tamsel::Diagnostics hooks{on_message, on_word, &collected};
    int status = tamsel::run(tamsel::Source{read_listing, &listing}, out, collected.err, hooks);
    status = tamsel::close_output(out, collected.err, status);
    std::fclose(collected.err);
    result = Result{address_of(out_data),
                    static_cast<std::uint32_t>(out_size),
                    address_of(err_data),
                    static_cast<std::uint32_t>(err_size),
                    address_of(collected.messages.data()),
                    static_cast<std::uint32_t>(collected.messages.size()),
                    address_of(collected.words.data()),
                    static_cast<std::uint32_t>(collected.words.size()),
                    status};
    return &result;
}

// The converter's memory in bytes: the page starts a fresh converter once it has grown large.
EMSCRIPTEN_KEEPALIVE std::uint32_t tamsel_memory_size() {
    return static_cast<std::uint32_t>(__builtin_wasm_memory_size(0) * 65536u);
}

}  // extern "C"
