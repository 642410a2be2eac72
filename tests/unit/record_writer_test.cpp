/*
 * Checks how one address and word become a line of Intel HEX text, and how a sink gathers such
 * lines and passes them to a stream. Formatting is tested first against fixed records, then by
 * decoding a record for each even address and for each 16-bit word. The sink tests follow one
 * order of calls: initialise, write records, flush, and only then look at the stream or the error.
 * Record counts around the buffer's capacity show that order survives a full buffer, and a device
 * that refuses writes shows how failure is reported.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <ostream>
#include <string>

#include "record_writer.hpp"
#include "test_support.hpp"

namespace {

// The line is a bare array of `record_size` characters with no terminator, so the string is built
// from its size.
std::string format(std::uint16_t address, std::uint16_t word) {
    char line[tamsel::record_size];
    tamsel::format_data_record(line, address, word);
    return std::string(line, sizeof line);
}

// The word goes out low byte first: ABCD at 0040 is written CDAB. Its bytes 02, 00, 40, 00, CD and
// AB sum to 1BA, and 46 brings the low byte BA round to 00.
TEST(Record, KnownRecords) {
    EXPECT_EQ(format(0x0000, 0xE505), ":0200000005E514\n");
    EXPECT_EQ(format(0x0040, 0xABCD), ":02004000CDAB46\n");
    EXPECT_EQ(format(0x0400, 0x1234), ":020400003412B4\n");
    EXPECT_EQ(format(0x0000, 0x0000), ":020000000000FE\n");
    EXPECT_EQ(format(0xFFFE, 0xFFFF), ":02FFFE00FFFF03\n");
    EXPECT_EQ(format(0x0006, 0xCFFF), ":02000600FFCF2A\n");
}

unsigned hex_value(const std::string& s, std::size_t at) {
    return static_cast<unsigned>(std::stoul(s.substr(at, 2), nullptr, 16));
}

// Every record, decoded, gives back its fields, and its bytes sum to 0 modulo 256.
TEST(Record, WellFormedForEveryAddressAndWord) {
    // An ASSERT returns only from this lambda, so a bad record does not stop the loops below from
    // checking the rest.
    auto check = [](std::uint16_t address, std::uint16_t word) {
        const std::string line = format(address, word);
        ASSERT_EQ(line.size(), 16u);
        ASSERT_EQ(line.substr(0, 3), ":02");
        ASSERT_EQ(line.substr(7, 2), "00");
        ASSERT_EQ(line.back(), '\n');
        // Must come before any decoding, as `std::stoul` throws when it finds no digit.
        for (std::size_t i = 1; i < 15; ++i)
            ASSERT_TRUE((line[i] >= '0' && line[i] <= '9') || (line[i] >= 'A' && line[i] <= 'F'))
                << line;
        ASSERT_EQ(hex_value(line, 3) << 8 | hex_value(line, 5), address) << line;
        ASSERT_EQ(hex_value(line, 11) << 8 | hex_value(line, 9), word) << line;
        unsigned sum = 0;
        for (std::size_t at = 1; at < 15; at += 2) sum += hex_value(line, at);
        ASSERT_EQ(sum % 256, 0u) << line;
    };
    // The counters are wider than 16 bits on purpose: a 16-bit one would wrap to 0 and the loop
    // would not end.
    for (unsigned address = 0; address <= 0xFFFE; address += 2)
        check(static_cast<std::uint16_t>(address), static_cast<std::uint16_t>(address * 37u + 1));
    for (unsigned word = 0; word <= 0xFFFF; ++word)
        check(static_cast<std::uint16_t>((word * 2u) & 0xFFFEu), static_cast<std::uint16_t>(word));
}

// Whole records that fit in the sink's buffer; the cases below are set around this number.
constexpr std::size_t sink_records = sizeof tamsel::RecordSink::buffer / tamsel::record_size;

struct SinkCase {
    const char* name;
    std::size_t records;  // written before the end record
};

void PrintTo(const SinkCase& c, std::ostream* os) { *os << c.name; }

class RecordSinkOrder : public ::testing::TestWithParam<SinkCase> {};

// Pairs of records for one address, then the end record, come out in call order, however the
// buffer's edge falls.
TEST_P(RecordSinkOrder, KeepsCallOrder) {
    std::FILE* f = test_support::temporary_stream();
    ASSERT_NE(f, nullptr);
    // Static, so it carries over between cases run in one process, and `init_record_sink` has to
    // clear what the last one left.
    static tamsel::RecordSink sink;
    tamsel::init_record_sink(sink, f);
    std::string expected;
    for (unsigned i = 0; i < GetParam().records; ++i) {
        // Rounds down to even, so records 4 and 5 both go to address 4 and only their words tell
        // them apart; a swap within a pair would show.
        const auto address = static_cast<std::uint16_t>((i / 2 * 2) & 0xFFFE);
        tamsel::write_data_record(sink, address, static_cast<std::uint16_t>(i));
        expected += test_support::data_record(address, i & 0xFFFF);
    }
    tamsel::write_end_record(sink);
    expected += ":00000001FF\n";
    // Records may still sit in the buffer until this flush, so the stream is read after it.
    ASSERT_TRUE(tamsel::flush_records(sink));
    const std::string seen = test_support::read_stream(f);
    EXPECT_TRUE(seen == expected) << test_support::first_difference(seen, expected);
    std::fclose(f);
}

INSTANTIATE_TEST_SUITE_P(Sink, RecordSinkOrder,
                         ::testing::Values(SinkCase{"one_short_of_full", sink_records - 1},
                                           SinkCase{"exactly_full", sink_records},
                                           SinkCase{"one_past_full", sink_records + 1},
                                           SinkCase{"several_blocks", 3 * sink_records + 5}),
                         test_support::case_name);

TEST(RecordSink, RemembersTheFirstFailedWrite) {
    // On Linux this device opens normally and fails each write with ENOSPC.
    std::FILE* full = std::fopen("/dev/full", "w");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full on this system";
    static tamsel::RecordSink sink;
    tamsel::init_record_sink(sink, full);
    tamsel::write_data_record(sink, 0, 0);
    EXPECT_FALSE(tamsel::flush_records(sink));
    EXPECT_EQ(sink.error, ENOSPC);
    // Another record and flush after the failure must neither report success nor clear the stored
    // error.
    tamsel::write_end_record(sink);
    EXPECT_FALSE(tamsel::flush_records(sink));
    EXPECT_EQ(sink.error, ENOSPC);
    std::fclose(full);
}

}  // namespace
