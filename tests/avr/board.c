// A simulated Arduino board for the tests: an ATmega328P at 16 MHz with a boot loader,
// USART0 on a pseudo-terminal for avrdude, as after a press of the reset button.
//
// Usage: board BOOTLOADER.hex FLASH.bin SERIAL.txt SECONDS
//
// Prints "pty: PATH", the terminal to give avrdude, once the board runs. SERIAL.txt gets
// every byte the program sends on USART0 (the boot loader's own replies to avrdude left out)
// as it is sent, and "uart: ..." on standard output tells the USART's setting at the first
// of them. The board ends when the program sleeps with interrupts off, on SIGTERM or
// SIGINT, or after SECONDS; FLASH.bin then gets the whole flash. Exit status 0, or 2 when
// the deadline ended it, 1 on a usage or load error.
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

enum { MCUSR = 0x54, EXTRF = 0x02, UCSR0A = 0xC0, UCSR0B = 0xC1, UCSR0C = 0xC2, UBRR0L = 0xC4, UBRR0H = 0xC5 };

static volatile sig_atomic_t stop_requested;
static avr_t* avr;
static uint32_t boot_base;
static int serial_fd = -1;
static int serial_seen;

static void request_stop(int signal_number) {
    (void)signal_number;
    stop_requested = 1;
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

static double seconds_since(const struct timespec* start) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - start->tv_sec) + (double)(now.tv_nsec - start->tv_nsec) / 1e9;
}

static unsigned hex_byte(const char* text) {
    unsigned value = 0;
    sscanf(text, "%2x", &value);
    return value;
}

// The boot loader's Intel HEX file into the flash; its lowest address is the boot loader's
// base. Start-address records (03, 05) say nothing about where it goes, and are skipped.
static int load_boot_loader(const char* path) {
    FILE* in = fopen(path, "r");
    if (in == NULL) {
        perror(path);
        return -1;
    }
    char line[600];
    uint32_t upper = 0;
    boot_base = UINT32_MAX;
    while (fgets(line, sizeof line, in) != NULL) {
        if (line[0] != ':') continue;
        const unsigned count = hex_byte(line + 1);
        const uint32_t address = upper + (hex_byte(line + 3) << 8 | hex_byte(line + 5));
        const unsigned type = hex_byte(line + 7);
        if (strlen(line) < 11 + 2 * count) break;
        if (type == 1) break;
        if (type == 2) upper = (hex_byte(line + 9) << 8 | hex_byte(line + 11)) << 4;
        if (type == 4) upper = (hex_byte(line + 9) << 8 | hex_byte(line + 11)) << 16;
        if (type != 0) continue;
        if (address + count > avr->flashend + 1u) {
            fprintf(stderr, "board: %s does not fit the flash\n", path);
            fclose(in);
            return -1;
        }
        for (unsigned i = 0; i < count; ++i) avr->flash[address + i] = (uint8_t)hex_byte(line + 9 + 2 * i);
        if (address < boot_base) boot_base = address;
    }
    fclose(in);
    if (boot_base == UINT32_MAX) {
        fprintf(stderr, "board: no data in %s\n", path);
        return -1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: board BOOTLOADER.hex FLASH.bin SERIAL.txt SECONDS\n");
        return 1;
    }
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
    avr->reset_pc = boot_base;
    avr->pc = boot_base;
    avr->codeend = avr->flashend;
    // The reset button was pressed: optiboot stays only after an external reset.
    avr->data[MCUSR] |= EXTRF;

    serial_fd = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (serial_fd < 0) {
        perror(argv[3]);
        return 1;
    }
    avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                            uart_output, NULL);

    static uart_pty_t pty;
    uart_pty_init(avr, &pty);
    uart_pty_connect(&pty, '0');
    printf("pty: %s\n", pty.port[0].slavename);
    fflush(stdout);

    signal(SIGTERM, request_stop);
    signal(SIGINT, request_stop);

    // Never faster than a real chip, so that the boot loader's time-outs are those that
    // avrdude is made for; slower is fine.
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int status = 0;
    int state = cpu_Running;
    for (unsigned long step = 0; !stop_requested; ++step) {
        state = avr_run(avr);
        if (state == cpu_Done || state == cpu_Crashed) break;
        if (step % 4096 != 0) continue;
        const double wall = seconds_since(&start);
        if (wall > deadline) {
            fprintf(stderr, "board: deadline of %s s passed\n", argv[4]);
            status = 2;
            break;
        }
        const double ahead = (double)avr->cycle / avr->frequency - wall;
        if (ahead > 0.001) usleep((useconds_t)(ahead * 1e6));
    }

    FILE* flash = fopen(argv[2], "wb");
    if (flash == NULL || fwrite(avr->flash, 1, avr->flashend + 1, flash) != avr->flashend + 1 ||
        fclose(flash) != 0) {
        perror(argv[2]);
        status = 1;
    }
    close(serial_fd);
    fflush(stdout);
    // uart_pty_stop can block on its thread: end at once.
    _exit(status);
}
