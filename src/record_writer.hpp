// Intel HEX records: the two-byte data record and the end-of-file record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tamsel {

// ":02AAAA00LLHHCC" and a line feed.
constexpr std::size_t record_size = 16;

// The end-of-file record with its line feed.
constexpr char end_record[] = ":00000001FF\n";

// "00" to "FF", two upper-case digits per byte value.
extern const char hex_pairs[256][2];

// Two's complement of the low byte of the sum of count, address, type and data bytes.
constexpr std::uint8_t record_checksum(std::uint16_t address, std::uint16_t word) {
    return static_cast<std::uint8_t>(0x100u - ((2u + (address >> 8) + (address & 0xFFu) +
                                                (word >> 8) + (word & 0xFFu)) & 0xFFu));
}

// One data record for the word at the byte address, low-order byte first, as AVR flash holds it.
inline void format_data_record(char* line, std::uint16_t address, std::uint16_t word) {
    std::memcpy(line, ":02", 3);
    std::memcpy(line + 3, hex_pairs[address >> 8], 2);
    std::memcpy(line + 5, hex_pairs[address & 0xFFu], 2);
    std::memcpy(line + 7, "00", 2);
    std::memcpy(line + 9, hex_pairs[word & 0xFFu], 2);
    std::memcpy(line + 11, hex_pairs[word >> 8], 2);
    std::memcpy(line + 13, hex_pairs[record_checksum(address, word)], 2);
    line[15] = '\n';
}

// Records collect here and go to the stream in large blocks. The first failed write is
// remembered in `error` (an errno value) and everything after it is dropped.
struct RecordSink {
    std::FILE* stream;
    int error;
    std::size_t used;
    char buffer[2048 * record_size];
};

void init_record_sink(RecordSink& sink, std::FILE* stream);

// Writes the buffered records and flushes the stream; false once any write has failed.
bool flush_records(RecordSink& sink);

inline void write_data_record(RecordSink& sink, std::uint16_t address, std::uint16_t word) {
    if (sink.used > sizeof sink.buffer - record_size) flush_records(sink);
    format_data_record(sink.buffer + sink.used, address, word);
    sink.used += record_size;
}

void write_end_record(RecordSink& sink);

}  // namespace tamsel
