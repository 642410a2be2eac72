// What the in-process runs share: a run over listing streams, collected as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "tamsel.hpp"
#include "test_support.hpp"

namespace run_support {

struct Result {
    std::string out;
    std::string err;
    int status;
};

// Everything in the stream, which is then closed.
inline std::string read_all(std::FILE* f) {
    std::string s = test_support::read_stream(f);
    std::fclose(f);
    return s;
}

inline Result run_on(std::FILE* in, std::FILE* out) {
    std::FILE* err = test_support::temporary_stream();
    const int status = tamsel::run(in, out, err);
    std::fclose(in);
    return {out == nullptr ? "" : read_all(out), read_all(err), status};
}

// A stream that holds the listing, from its start.
inline std::FILE* listing_stream(const std::string& listing) {
    std::FILE* in = test_support::temporary_stream();
    std::fwrite(listing.data(), 1, listing.size(), in);
    std::rewind(in);
    return in;
}

inline Result convert(const std::string& listing) { return run_on(listing_stream(listing), test_support::temporary_stream()); }

inline const std::string& image() { return test_support::image_records(); }

inline std::string record(unsigned address, unsigned word) {
    return test_support::data_record(address, word);
}

inline const std::string end = ":00000001FF\n";

struct RunCase {
    const char* name;
    std::string listing;
    std::string records;  // what follows the image
    std::string err;
    int status;
};

inline void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

}  // namespace run_support
