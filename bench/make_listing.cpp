// Writes a benchmark listing: `blocks` times the directive "!240" and 32,192 random words,
// eight to a line, so that each block ends at the top of flash without touching the routine.
#include <cstdio>
#include <cstdlib>
#include <random>

int main(int argc, char** argv) {
    const long blocks = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 64;
    std::mt19937 random(12345);
    for (long b = 0; b < blocks; ++b) {
        std::printf("!240\n");
        for (int i = 1; i <= 32192; ++i)
            std::printf("%04X%c", static_cast<unsigned>(random() & 0xFFFF), i % 8 == 0 ? '\n' : ' ');
    }
    return 0;
}
