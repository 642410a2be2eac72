// The one platform-specific piece: a read of standard input that returns what has arrived.
#pragma once

#include <cstddef>
#include <cstdio>

namespace tamsel {

// Reads at most `size` bytes from the descriptor under `in`, waiting only while nothing has
// arrived, so that a line typed or piped in is seen at once (fread would wait for a full
// block). Returns the count read, 0 at the end of input, or -1 with an errno value in
// `error`. Nothing may have been read through `in` itself before. On Windows the descriptor
// keeps its text mode: CR LF arrives as LF, and a Ctrl-Z ends the input.
std::ptrdiff_t read_available(std::FILE* in, char* buffer, std::size_t size, int& error);

}  // namespace tamsel
