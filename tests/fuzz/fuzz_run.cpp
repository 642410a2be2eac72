// libFuzzer target: runs the conversion on arbitrary bytes, whole and in pieces, and checks
// what it wrote.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tamsel.hpp"

namespace {

[[noreturn]] void broken(const char* what, const std::string& detail) {
    std::fprintf(stderr, "invariant broken: %s: [%s]\n", what, detail.c_str());
    std::abort();
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // lower case is malformed too
}

int byte_at(const std::string& line, std::size_t at) {
    const int high = hex(line[at]), low = hex(line[at + 1]);
    if (high < 0 || low < 0) broken("not an upper-case hex digit", line);
    return high << 4 | low;
}

// The image as the converter writes it, checked by the golden tests.
const std::string& image();

// Returns the number of listing records on the serial routine; aborts on any malformed line.
unsigned check_output(const std::string& out, int status) {
    if (out.compare(0, image().size(), image()) != 0) broken("output does not start with the image", out);
    const std::string end_record = ":00000001FF";
    std::size_t at = 0;
    unsigned records = 0;
    unsigned on_routine = 0;
    bool ended = false;
    while (at < out.size()) {
        const std::size_t line_feed = out.find('\n', at);
        if (line_feed == std::string::npos) broken("output line without a line feed", out.substr(at));
        const std::string line = out.substr(at, line_feed - at);
        at = line_feed + 1;
        if (ended) broken("output after the end record", line);
        if (line == end_record) {
            ended = true;
            continue;
        }
        if (line.size() != 15 || line.compare(0, 3, ":02") != 0 || line.compare(7, 2, "00") != 0)
            broken("not a two-byte data record", line);
        int sum = 0;
        for (std::size_t i = 1; i < 15; i += 2) sum += byte_at(line, i);
        if (sum % 256 != 0) broken("bad checksum", line);
        const int address = byte_at(line, 3) << 8 | byte_at(line, 5);
        if (address > 0xFFFE || address % 2 != 0) broken("bad address", line);
        if (++records > 59 && address >= 0x0400 && address <= 0x0465) ++on_routine;
    }
    if (ended != (status == 0)) broken("end record and status disagree", std::to_string(status));
    return on_routine;
}

bool starts_with(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

void check_messages(const std::string& err, int status, unsigned on_routine,
                    const std::string& input) {
    const std::string warning = "Warning: overwriting RS232 routine\n";
    std::size_t at = 0;
    unsigned warnings = 0;
    while (err.compare(at, warning.size(), warning) == 0) {
        at += warning.size();
        ++warnings;
    }
    if (warnings != on_routine) broken("warnings do not match routine records", err);
    const std::string rest = err.substr(at);
    if (status == 0) {
        if (!rest.empty()) broken("message after a successful run", rest);
        return;
    }
    if (status != 1) broken("status neither 0 nor 1", std::to_string(status));
    if (rest.empty() || rest.back() != '\n') broken("failure without a message", rest);
    // The quoted text of an input error is a piece of the input.
    for (const char* prefix : {"Invalid data: ", "Invalid address: ", "Address out of range: ",
                               "Line too long: "}) {
        if (starts_with(rest, prefix)) {
            const std::string quoted = rest.substr(std::strlen(prefix), rest.size() - std::strlen(prefix) - 1);
            if (quoted.empty() || input.find(quoted) == std::string::npos)
                broken("quoted text is not from the input", rest);
            if (starts_with(rest, "Line too long: ") && quoted.size() != 1023)
                broken("line too long quotes other than 1023 characters", rest);
            return;
        }
    }
    broken("unknown message", rest);
}

struct Converted {
    std::string out;
    std::string err;
    int status;
};

// The listing, handed to the run in pieces whose sizes cycle through `sizes` (each plus one);
// with no sizes, in reads as large as the run asks for.
struct Pieces {
    const std::string* listing;
    std::size_t at;
    const std::uint8_t* sizes;
    std::size_t count;
    std::size_t next;
};

std::ptrdiff_t read_piece(void* context, char* buffer, std::size_t room, int&) {
    Pieces& p = *static_cast<Pieces*>(context);
    std::size_t n = std::min(room, p.listing->size() - p.at);
    if (p.count != 0) n = std::min(n, std::size_t{p.sizes[p.next++ % p.count]} + 1);
    std::memcpy(buffer, p.listing->data() + p.at, n);
    p.at += n;
    return static_cast<std::ptrdiff_t>(n);
}

Converted convert(const std::string& listing, const std::uint8_t* sizes, std::size_t count) {
    char* out_text = nullptr;
    char* err_text = nullptr;
    std::size_t out_size = 0;
    std::size_t err_size = 0;
    std::FILE* out = open_memstream(&out_text, &out_size);
    std::FILE* err = open_memstream(&err_text, &err_size);
    if (out == nullptr || err == nullptr) std::abort();

    Pieces pieces{&listing, 0, sizes, count, 0};
    const int status =
        tamsel::close_output(out, err, tamsel::run({read_piece, &pieces}, out, err));
    std::fclose(err);
    Converted result{std::string(out_text, out_size), std::string(err_text, err_size), status};
    std::free(out_text);
    std::free(err_text);
    return result;
}

const std::string& image() {
    static const std::string records = [] {
        const std::string out = convert("", nullptr, 0).out;
        return out.substr(0, out.size() - std::strlen(":00000001FF\n"));
    }();
    return records;
}

}  // namespace

// The first byte says how many piece sizes follow it; the rest is the listing. The listing
// read in those pieces must convert exactly as when it is read whole.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t count = std::min(std::size_t{data[0]} % 16, size - 1);
    const std::string listing(reinterpret_cast<const char*>(data) + 1 + count, size - 1 - count);
    const Converted whole = convert(listing, nullptr, 0);
    check_messages(whole.err, whole.status, check_output(whole.out, whole.status), listing);
    if (count != 0) {
        const Converted pieces = convert(listing, data + 1, count);
        if (pieces.out != whole.out) broken("pieces change the output", pieces.out);
        if (pieces.err != whole.err) broken("pieces change the messages", pieces.err);
        if (pieces.status != whole.status) broken("pieces change the status", std::to_string(pieces.status));
    }
    return 0;
}
