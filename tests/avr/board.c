// A simulated Arduino board for the tests: an ATmega328P at 16 MHz with a boot loader,
// USART0 on a pseudo-terminal for avrdude, as after a press of the reset button.
//
// Usage: board [--reset-line] [--no-poll-sleep] [--stay-on] [--pins PINS.txt] [--program]
//              BOOTLOADER.hex FLASH.bin SERIAL.txt SECONDS
//
// Prints "pty: PATH", the terminal to give avrdude, once the board runs. SERIAL.txt gets
// every byte the program sends on USART0 (the boot loader's own replies to avrdude left out)
// as it is sent, and "uart: ..." on standard output tells the USART's setting at the first
// of them. The board ends when the program sleeps (SE set in SMCR: without it a chip's sleep
// does nothing, and so does the board's) with interrupts off, on SIGTERM or
// SIGINT, or after SECONDS; FLASH.bin then gets the whole flash. Exit status 0; 1 on a
// usage error or a boot loader file not read whole (a bad record, a bad checksum, no end
// record); 2 when the deadline ended it; 3 when the simulated chip crashed (for instance a
// jump past the flash).
//
// --reset-line: SIGUSR1 resets the chip into its boot loader, as DTR does through the
// capacitor on a board's reset pin; each such reset adds "--- reset ---\n" to SERIAL.txt and
// the next "uart: ..." line tells the new run's setting.
// --no-poll-sleep: simavr sleeps a while at every read of UCSR0A with nothing received; a boot
// loader that waits for its first byte then takes minutes for its one second.
// --stay-on (with --reset-line): a program that sleeps with interrupts off leaves the board
// on until it is stopped or reset.
// --pins PINS.txt: every change of a pin of ports B, C and D, as "CYCLE PIN VALUE" lines
// ("1234 PB5 1"), and of a port's direction register as "CYCLE DDRB XX" (two hex digits),
// from simavr's port IRQs; a reset adds "--- reset ---" (and the cycle count starts again). A pin is told only when its value changes: simavr also tells a pin when its
// direction is set with the value unchanged, and adds 0x100 to a pin a timer drives.
// --program: BOOTLOADER.hex is the program itself, started at word 0 as after power-on on a
// chip with no boot loader; all it sends is the program's.
// Bytes written to the terminal go to USART0's receiver (simavr queues them).
// "program: CYCLE" on standard output tells each time the program starts: the first
// instruction below the boot loader after one of its own (PINS.txt gets "CYCLE program").
// After every reset USART0 starts as a chip's does, the transmitter off. Before the board
// ends, what the program sent has left the terminal.
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "avr_ioport.h"
#include "avr_uart.h"
#include "sim_avr.h"
#include "sim_irq.h"
#include "uart_pty.h"

enum { SMCR = 0x53, SMCR_SE = 0x01, MCUSR = 0x54, EXTRF = 0x02, UCSR0A = 0xC0, UCSR0B = 0xC1, UCSR0C = 0xC2, UBRR0L = 0xC4, UBRR0H = 0xC5 };

static volatile sig_atomic_t stop_requested;
static volatile sig_atomic_t reset_requested;
static avr_t* avr;
static uint32_t boot_base;
static int serial_fd = -1;
static int serial_seen;
static FILE* pins_file;
static uint8_t pin_values[3];
static int in_program;

static void request_stop(int signal_number) {
    (void)signal_number;
    stop_requested = 1;
}

static void request_reset(int signal_number) {
    (void)signal_number;
    reset_requested = 1;
}

// simavr's reset turns the transmitter on, so that a program may print without setting the
// USART up; a chip's reset clears UCSR0B.
static void (*simavr_uart_reset)(struct avr_io_t* io);

static void uart_reset(struct avr_io_t* io) {
    simavr_uart_reset(io);
    io->avr->data[UCSR0B] = 0;
}

static int reset_uart_as_a_chip(void) {
    for (avr_io_t* io = avr->io_port; io != NULL; io = io->next) {
        if (io->kind == NULL || strcmp(io->kind, "uart") != 0 || ((avr_uart_t*)io)->name != '0')
            continue;
        simavr_uart_reset = io->reset;
        io->reset = uart_reset;
        uart_reset(io);
        return 0;
    }
    fprintf(stderr, "board: no USART0 in this simavr\n");
    return -1;
}

// Each byte written to UDR0 by code below the boot loader is the program's.
static void uart_output(struct avr_irq_t* irq, uint32_t value, void* param) {
    (void)irq;
    (void)param;
    if (avr->pc >= boot_base) return;
    if (!serial_seen) {
        serial_seen = 1;
        const uint8_t* d = avr->data;
        printf("uart: UBRR0=%u U2X0=%u UCSR0B=0x%02X UCSR0C=0x%02X\n",
               (unsigned)(d[UBRR0H] << 8 | d[UBRR0L]), (unsigned)(d[UCSR0A] >> 1 & 1), d[UCSR0B],
               d[UCSR0C]);
        fflush(stdout);
    }
    const uint8_t byte = (uint8_t)value;
    if (write(serial_fd, &byte, 1) != 1) stop_requested = 1;
}

// A pin IRQ of port B, C or D; `param` is the port's index (0 for B) times 8 plus the bit.
static void pin_changed(struct avr_irq_t* irq, uint32_t value, void* param) {
    (void)irq;
    const unsigned port = (unsigned)(uintptr_t)param / 8, bit = (unsigned)(uintptr_t)param % 8;
    const uint8_t mask = (uint8_t)(1u << bit), now = (value & 1) ? mask : 0;
    if ((pin_values[port] & mask) == now) return;
    pin_values[port] = (uint8_t)((pin_values[port] & ~mask) | now);
    fprintf(pins_file, "%llu P%c%u %u\n", (unsigned long long)avr->cycle, "BCD"[port], bit, now ? 1u : 0u);
}

// The direction register of port B, C or D (`param` its index) as written.
static void direction_changed(struct avr_irq_t* irq, uint32_t value, void* param) {
    (void)irq;
    fprintf(pins_file, "%llu DDR%c %02X\n", (unsigned long long)avr->cycle, "BCD"[(uintptr_t)param],
            (unsigned)(value & 0xFF));
}

static void watch_pins(void) {
    for (unsigned port = 0; port < 3; ++port) {
        for (unsigned bit = 0; bit < (port == 1 ? 7u : 8u); ++bit)
            avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ("BCD"[port]), (int)bit),
                                    pin_changed, (void*)(uintptr_t)(port * 8 + bit));
        avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ("BCD"[port]), IOPORT_IRQ_DIRECTION_ALL),
                                direction_changed, (void*)(uintptr_t)port);
    }
}

// After a reset every pin is an input without its pull-up, read as low: the IRQs say so too,
// as simavr tells a pin (or a direction) only when its value changes.
static void pins_low(void) {
    for (unsigned port = 0; port < 3; ++port) {
        for (unsigned bit = 0; bit < (port == 1 ? 7u : 8u); ++bit)
            avr_raise_irq(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ("BCD"[port]), (int)bit), 0);
        avr_raise_irq(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ("BCD"[port]), IOPORT_IRQ_DIRECTION_ALL), 0);
    }
}

static double seconds_since(const struct timespec* start) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - start->tv_sec) + (double)(now.tv_nsec - start->tv_nsec) / 1e9;
}

// The value of two hex digits, or -1.
static int hex_byte(const char* text) {
    int value = 0;
    for (int i = 0; i < 2; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                 : -1;
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// The boot loader's Intel HEX file into the flash, read whole up to its end record; its
// lowest address is the boot loader's base. Start-address records (03, 05) say nothing about
// where it goes, and are skipped.
static int load_boot_loader(const char* path) {
    FILE* in = fopen(path, "r");
    if (in == NULL) {
        perror(path);
        return -1;
    }
    char line[600];
    uint8_t record[300];
    uint32_t upper = 0;
    unsigned number = 0;
    int ended = 0;
    boot_base = UINT32_MAX;
    while (!ended && fgets(line, sizeof line, in) != NULL) {
        ++number;
        size_t length = strlen(line);
        while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) --length;
        // Colon, count, address, type, data, checksum: an odd digit count or a stray
        // character makes the record bad.
        size_t size = 0;
        int bad = line[0] != ':' || length % 2 == 0 || length < 11;
        for (size_t at = 1; !bad && at < length; at += 2) {
            const int byte = hex_byte(line + at);
            if (byte < 0) bad = 1;
            else record[size++] = (uint8_t)byte;
        }
        if (bad || record[0] + 5u != size) {
            fprintf(stderr, "board: %s line %u: bad record\n", path, number);
            fclose(in);
            return -1;
        }
        unsigned sum = 0;
        for (size_t i = 0; i < size; ++i) sum += record[i];
        if (sum % 256 != 0) {
            fprintf(stderr, "board: %s line %u: bad checksum\n", path, number);
            fclose(in);
            return -1;
        }
        const unsigned count = record[0], type = record[3];
        const uint32_t address = upper + ((uint32_t)record[1] << 8 | record[2]);
        if (type == 1) ended = 1;
        if (type == 2) upper = ((uint32_t)record[4] << 8 | record[5]) << 4;
        if (type == 4) upper = ((uint32_t)record[4] << 8 | record[5]) << 16;
        if (type != 0) continue;
        if (address + count > avr->flashend + 1u) {
            fprintf(stderr, "board: %s does not fit the flash\n", path);
            fclose(in);
            return -1;
        }
        memcpy(avr->flash + address, record + 4, count);
        if (count > 0 && address < boot_base) boot_base = address;
    }
    fclose(in);
    if (!ended) {
        fprintf(stderr, "board: %s ends before its end record\n", path);
        return -1;
    }
    if (boot_base == UINT32_MAX) {
        fprintf(stderr, "board: no data in %s\n", path);
        return -1;
    }
    return 0;
}

int main(int argc, char** argv) {
    int reset_line = 0, poll_sleep = 1, stay_on = 0, program_only = 0;
    const char* pins_path = NULL;
    for (; argc > 1 && strncmp(argv[1], "--", 2) == 0; --argc, ++argv) {
        if (strcmp(argv[1], "--reset-line") == 0) reset_line = 1;
        else if (strcmp(argv[1], "--no-poll-sleep") == 0) poll_sleep = 0;
        else if (strcmp(argv[1], "--stay-on") == 0) stay_on = 1;
        else if (strcmp(argv[1], "--program") == 0) program_only = 1;
        else if (strcmp(argv[1], "--pins") == 0 && argc > 2) {
            pins_path = argv[2];
            --argc;
            ++argv;
        } else break;
    }
    if (argc != 5 || (stay_on && !reset_line)) {
        fprintf(stderr, "usage: board [--reset-line] [--no-poll-sleep] [--stay-on] [--pins PINS.txt] "
                        "[--program] BOOTLOADER.hex FLASH.bin SERIAL.txt SECONDS\n(--stay-on needs "
                        "--reset-line)\n");
        return 1;
    }
    // A stop or a reset may come as soon as anything is printed: the flash file is still
    // written, the reset still done.
    signal(SIGTERM, request_stop);
    signal(SIGINT, request_stop);
    if (reset_line) signal(SIGUSR1, request_reset);
    // One terminal and no window: with these set, simavr adds a second terminal and starts
    // a terminal window on it.
    unsetenv("SIMAVR_UART_XTERM");
    unsetenv("SIMAVR_UART_TAP");
    const double deadline = atof(argv[4]);
    avr = avr_make_mcu_by_name("atmega328p");
    if (avr == NULL || avr_init(avr) != 0) {
        fprintf(stderr, "board: no ATmega328P in this simavr\n");
        return 1;
    }
    avr->frequency = 16000000;
    // An erased flash reads as 0xFF.
    memset(avr->flash, 0xFF, avr->flashend + 1);
    if (load_boot_loader(argv[1]) != 0) return 1;
    // Every reset, the watchdog's after programming among them, starts the boot loader, as
    // the BOOTRST fuse of an Arduino board has it.
    if (program_only) boot_base = 0;
    avr->reset_pc = boot_base;
    avr->pc = boot_base;
    // Everything below boot_base is the program's.
    if (program_only) boot_base = avr->flashend + 1;
    avr->codeend = avr->flashend;
    // The reset button was pressed: optiboot stays only after an external reset.
    avr->data[MCUSR] |= EXTRF;
    if (reset_uart_as_a_chip() != 0) return 1;

    serial_fd = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (serial_fd < 0) {
        perror(argv[3]);
        return 1;
    }
    avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                            uart_output, NULL);
    if (pins_path != NULL) {
        pins_file = fopen(pins_path, "w");
        if (pins_file == NULL) {
            perror(pins_path);
            return 1;
        }
        watch_pins();
    }

    static uart_pty_t pty;
    uart_pty_init(avr, &pty);
    uart_pty_connect(&pty, '0');
    if (!poll_sleep) {
        uint32_t flags = 0;
        avr_ioctl(avr, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
        flags &= ~(uint32_t)AVR_UART_FLAG_POLL_SLEEP;
        avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
    }
    // simavr links /tmp/simavr-uart0 to the terminal; boards side by side would overwrite
    // it, and it would outlive the board. The link goes at once if it is still this board's.
    char link[sizeof pty.port[0].slavename];
    const ssize_t linked = readlink("/tmp/simavr-uart0", link, sizeof link - 1);
    if (linked > 0) {
        link[linked] = '\0';
        if (strcmp(link, pty.port[0].slavename) == 0) unlink("/tmp/simavr-uart0");
    }
    printf("pty: %s\n", pty.port[0].slavename);
    fflush(stdout);

    // Never faster than a real chip, so that the boot loader's time-outs are those that
    // avrdude is made for; slower is fine. Time it fell behind (a busy machine, a sleep with
    // interrupts off, a reset that starts the cycle count again) is not made up for, as a
    // boot loader's wait would then pass in no time.
    struct timespec start, paced;
    clock_gettime(CLOCK_MONOTONIC, &start);
    paced = start;
    uint64_t paced_cycle = avr->cycle;
    int status = 0;
    int state = cpu_Running;
    for (unsigned long step = 0; !stop_requested; ++step) {
        if (reset_requested) {
            reset_requested = 0;
            avr_reset(avr);
            // simavr's reset leaves a chip that had gone to sleep asleep.
            avr->state = cpu_Running;
            avr->data[MCUSR] = EXTRF;
            serial_seen = 0;
            static const char note[] = "--- reset ---\n";
            if (write(serial_fd, note, sizeof note - 1) != (ssize_t)(sizeof note - 1)) break;
            if (pins_file != NULL) {
                fputs(note, pins_file);
                pins_low();
            }
            state = cpu_Running;
        }
        if ((avr->pc < boot_base) != in_program) {
            in_program = !in_program;
            if (in_program) {
                printf("program: %llu\n", (unsigned long long)avr->cycle);
                fflush(stdout);
                if (pins_file != NULL) fprintf(pins_file, "%llu program\n", (unsigned long long)avr->cycle);
            }
        }
        // A chip's sleep sleeps only with SMCR's SE bit set, and is a nop without it; simavr's
        // sleeps regardless.
        if (state == cpu_Running && avr->flash[avr->pc] == 0x88 && avr->flash[avr->pc + 1] == 0x95 &&
            !(avr->data[SMCR] & SMCR_SE)) {
            avr->pc += 2;
            avr->cycle += 1;
            continue;
        }
        if (state != cpu_Done) state = avr_run(avr);
        if (state == cpu_Crashed) {
            fprintf(stderr, "board: the simulated chip crashed\n");
            status = 3;
            break;
        }
        if (state == cpu_Done && !stay_on) break;
        if (state == cpu_Done) usleep(1000);
        else if (step % 4096 != 0) continue;
        // A test may watch the pins as the board runs.
        if (pins_file != NULL) fflush(pins_file);
        if (seconds_since(&start) > deadline) {
            fprintf(stderr, "board: deadline of %s s passed\n", argv[4]);
            status = 2;
            break;
        }
        const double ahead =
            (double)(int64_t)(avr->cycle - paced_cycle) / avr->frequency - seconds_since(&paced);
        if (ahead > 0.001) usleep((useconds_t)(ahead * 1e6));
        if (ahead < -0.01) {
            clock_gettime(CLOCK_MONOTONIC, &paced);
            paced_cycle = avr->cycle;
        }
    }
    // What the program sent goes out before the board ends, as it would from a chip.
    // (The terminal's thread takes the bytes out of its queue just before it writes them.)
    const uart_pty_port_t* port = &pty.port[0];
    for (int waited = 0; waited < 1000 && port->out.read != port->out.write; ++waited) usleep(1000);
    usleep(10000);

    FILE* flash = fopen(argv[2], "wb");
    if (flash == NULL || fwrite(avr->flash, 1, avr->flashend + 1, flash) != avr->flashend + 1 ||
        fclose(flash) != 0) {
        perror(argv[2]);
        status = 1;
    }
    close(serial_fd);
    if (pins_file != NULL && fclose(pins_file) != 0) {
        perror(pins_path);
        status = 1;
    }
    fflush(stdout);
    // uart_pty_stop can block on its thread: end at once.
    _exit(status);
}
