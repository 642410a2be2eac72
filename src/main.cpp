#include <cstdio>

#include "tamsel.hpp"

int main() {
    // The run collects records in a buffer of its own and writes them in large blocks; a
    // second buffer in the stream would only split those writes.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    return tamsel::close_output(stdout, stderr, tamsel::run(stdin, stdout, stderr));
}
