#include "read_available.hpp"

#include <cerrno>
#include <climits>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tamsel {

std::ptrdiff_t read_available(std::FILE* in, char* buffer, std::size_t size, int& error) {
#ifdef _WIN32
    const int fd = _fileno(in);
#else
    const int fd = fileno(in);
#endif
    // A stream without a descriptor (or a closed one) cannot be read this way.
    if (fd < 0) {
        error = EBADF;
        return -1;
    }
    if (size > INT_MAX) size = INT_MAX;
    for (;;) {
        errno = 0;
#ifdef _WIN32
        const std::ptrdiff_t n = _read(fd, buffer, static_cast<unsigned>(size));
#else
        const std::ptrdiff_t n = ::read(fd, buffer, size);
#endif
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        error = errno != 0 ? errno : EIO;
        return -1;
    }
}

}  // namespace tamsel
