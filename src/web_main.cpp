// The entry of the web page's build: the listing's bytes in, the records, messages and exit
// status out, as the program writes them, with the listing line that each message came from.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tamsel.hpp"

namespace {

// Read by the page through tamsel_result(): 32-bit fields, as wasm32 pointers are.
struct Result {
    std::uint32_t out, out_size;    // standard output's bytes
    std::uint32_t err, err_size;    // standard error's bytes
    std::uint32_t segments, count;  // `count` pairs: a listing line, the end of its messages
    std::int32_t status;
};

struct Listing {
    const char* data;
    std::size_t size;
    std::size_t at;
    std::uint32_t line;  // lines handed over so far; the last of them is being converted
    bool line_open;      // the last handed piece did not end its line
    std::FILE* err;
    char* err_data;
    std::size_t err_size;
    std::size_t noted;  // messages up to here have their line
    std::vector<std::uint32_t> segments;
};

std::vector<char> input;
Listing listing;
Result result;

// What was said since the last look came from the line handed over last: each read hands
// over one line at most, and the converter asks for more only when it is done with it.
void note_messages(Listing& l) {
    std::fflush(l.err);
    if (l.err_size == l.noted) return;
    l.noted = l.err_size;
    l.segments.push_back(l.line);
    l.segments.push_back(static_cast<std::uint32_t>(l.noted));
}

std::ptrdiff_t read_line(void* context, char* buffer, std::size_t size, int&) {
    Listing& l = *static_cast<Listing*>(context);
    note_messages(l);
    if (l.at == l.size || size == 0) return 0;
    const char* start = l.data + l.at;
    const void* line_feed = std::memchr(start, '\n', l.size - l.at);
    std::size_t n = line_feed != nullptr
                        ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - start) + 1
                        : l.size - l.at;
    if (n > size) n = size;
    if (!l.line_open) ++l.line;
    l.line_open = start[n - 1] != '\n';
    std::memcpy(buffer, start, n);
    l.at += n;
    return static_cast<std::ptrdiff_t>(n);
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
    static char* out_data = nullptr;
    static std::size_t out_size = 0;
    std::free(out_data);
    std::free(listing.err_data);
    out_data = nullptr;
    listing = Listing{input.data(), size, 0, 0, false, nullptr, nullptr, 0, 0, {}};
    std::FILE* out = open_memstream(&out_data, &out_size);
    listing.err = open_memstream(&listing.err_data, &listing.err_size);
    if (out == nullptr || listing.err == nullptr) {  // out of memory
        if (out != nullptr) std::fclose(out);
        if (listing.err != nullptr) std::fclose(listing.err);
        result = Result{0, 0, 0, 0, 0, 0, 1};
        return &result;
    }
    int status = tamsel::run(tamsel::Source{read_line, &listing}, out, listing.err);
    status = tamsel::close_output(out, listing.err, status);
    note_messages(listing);
    std::fclose(listing.err);
    result = Result{address_of(out_data),
                    static_cast<std::uint32_t>(out_size),
                    address_of(listing.err_data),
                    static_cast<std::uint32_t>(listing.err_size),
                    address_of(listing.segments.data()),
                    static_cast<std::uint32_t>(listing.segments.size() / 2),
                    status};
    return &result;
}

}  // extern "C"
