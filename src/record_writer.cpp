#include "record_writer.hpp"

#include <cerrno>

namespace tamsel {

const char hex_pairs[256][2] = {
#define TAMSEL_ROW(h)                                                                    \
    {h, '0'}, {h, '1'}, {h, '2'}, {h, '3'}, {h, '4'}, {h, '5'}, {h, '6'}, {h, '7'},      \
        {h, '8'}, {h, '9'}, {h, 'A'}, {h, 'B'}, {h, 'C'}, {h, 'D'}, {h, 'E'}, {h, 'F'}
    TAMSEL_ROW('0'), TAMSEL_ROW('1'), TAMSEL_ROW('2'), TAMSEL_ROW('3'),
    TAMSEL_ROW('4'), TAMSEL_ROW('5'), TAMSEL_ROW('6'), TAMSEL_ROW('7'),
    TAMSEL_ROW('8'), TAMSEL_ROW('9'), TAMSEL_ROW('A'), TAMSEL_ROW('B'),
    TAMSEL_ROW('C'), TAMSEL_ROW('D'), TAMSEL_ROW('E'), TAMSEL_ROW('F'),
#undef TAMSEL_ROW
};

void init_record_sink(RecordSink& sink, std::FILE* stream) {
    sink.stream = stream;
    sink.error = 0;
    sink.used = 0;
}

bool flush_records(RecordSink& sink) {
    if (sink.error == 0 && sink.used != 0) {
        errno = 0;
        if (std::fwrite(sink.buffer, 1, sink.used, sink.stream) != sink.used)
            sink.error = errno != 0 ? errno : EIO;
    }
    sink.used = 0;
    if (sink.error == 0) {
        errno = 0;
        if (std::fflush(sink.stream) != 0) sink.error = errno != 0 ? errno : EIO;
    }
    return sink.error == 0;
}

void write_end_record(RecordSink& sink) {
    constexpr std::size_t length = sizeof end_record - 1;
    if (sizeof sink.buffer - sink.used < length) flush_records(sink);
    std::memcpy(sink.buffer + sink.used, end_record, length);
    sink.used += length;
}

}  // namespace tamsel
