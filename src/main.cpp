#include <cstdio>

#include "tamsel.hpp"

int main() {
    return tamsel::close_output(stdout, stderr, tamsel::run(stdin, stdout, stderr));
}
