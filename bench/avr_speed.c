// libsimavr's speed on a program: an ATmega328P at 16 MHz, avr_run in a loop for a given chip
// time, timed by the wall clock. A program that stops (a sleep with interrupts off) is started
// again from power-on until its runs add up to that chip time.
//
// Usage: tamsel_avr_speed FILE.hex SECONDS
//
// Loads the Intel HEX file into an erased flash with libsimavr's own reader (a later record for
// an address wins), starts the chip with USART0 as a chip's after a reset, and prints one line:
//   cycles=N wall=SECONDS runs=N bytes=N
// cycles: chip time run; wall: the wall time of the avr_run loop alone (not the loading);
// runs: the runs from power-on; bytes: those written to UDR0 with the transmitter on, as the
// page's chip counts them. Exit status 0; 1 on a usage error, a file it cannot read or a crash.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "avr_uart.h"
#include "sim_avr.h"
#include "sim_hex.h"
#include "sim_irq.h"

enum { UCSR0B = 0xC1 };

// simavr's reset turns the transmitter on, so that a program may print without setting the
// USART up (the rest, UCSR0A 0x20 and UCSR0C 0x06, it resets as a chip does); a chip's reset
// clears UCSR0B. With it clear, the serial routine sets the USART up as on a chip, and both
// simulators send the same bytes at the same times (tests/avr/stepper.c does the same).
static void (*simavr_uart_reset)(struct avr_io_t* io);

static void uart_reset(struct avr_io_t* io) {
    simavr_uart_reset(io);
    io->avr->data[UCSR0B] = 0;
}

static unsigned long long sent;

static void uart_output(struct avr_irq_t* irq, uint32_t value, void* param) {
    (void)irq;
    (void)value;
    (void)param;
    ++sent;
}

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: tamsel_avr_speed FILE.hex SECONDS\n");
        return 1;
    }
    const double seconds = atof(argv[2]);
    // simavr prints the USART's setting on standard output: the figures go to its own copy.
    FILE* out = fdopen(dup(STDOUT_FILENO), "w");
    if (out == NULL || freopen("/dev/null", "w", stdout) == NULL) {
        perror("tamsel_avr_speed");
        return 1;
    }
    unsetenv("SIMAVR_UART_XTERM");
    unsetenv("SIMAVR_UART_TAP");
    avr_t* avr = avr_make_mcu_by_name("atmega328p");
    if (avr == NULL || avr_init(avr) != 0) {
        fprintf(stderr, "tamsel_avr_speed: no ATmega328P in this simavr\n");
        return 1;
    }
    avr->frequency = 16000000;
    avr->log = 0;
    memset(avr->flash, 0xFF, avr->flashend + 1);
    ihex_chunk_p chunks = NULL;
    const int count = read_ihex_chunks(argv[1], &chunks);
    if (count < 0) {
        fprintf(stderr, "tamsel_avr_speed: %s: not read\n", argv[1]);
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        if (chunks[i].baseaddr + chunks[i].size > avr->flashend + 1u) {
            fprintf(stderr, "tamsel_avr_speed: %s does not fit the flash\n", argv[1]);
            return 1;
        }
        memcpy(avr->flash + chunks[i].baseaddr, chunks[i].data, chunks[i].size);
    }
    free_ihex_chunks(chunks);
    avr->codeend = avr->flashend;
    for (avr_io_t* io = avr->io_port; io != NULL; io = io->next) {
        if (io->kind != NULL && strcmp(io->kind, "uart") == 0 && ((avr_uart_t*)io)->name == '0') {
            simavr_uart_reset = io->reset;
            io->reset = uart_reset;
        }
    }
    if (simavr_uart_reset == NULL) {
        fprintf(stderr, "tamsel_avr_speed: no USART0 in this simavr\n");
        return 1;
    }
    // Neither a sleep at each read of UCSR0A with nothing received nor a copy of each line on
    // standard output: a chip does neither.
    uint32_t flags = 0;
    avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
    avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT), uart_output, NULL);

    const avr_cycle_count_t goal = (avr_cycle_count_t)(seconds * (double)avr->frequency);
    avr_cycle_count_t done = 0;
    unsigned long runs = 0;
    const double start = now();
    while (done < goal) {
        avr_reset(avr);
        // simavr's reset leaves a chip that had stopped stopped.
        avr->state = cpu_Running;
        ++runs;
        const avr_cycle_count_t from = avr->cycle, until = from + (goal - done);
        int state = cpu_Running;
        while (avr->cycle < until) {
            state = avr_run(avr);
            if (state == cpu_Done || state == cpu_Crashed) break;
        }
        done += avr->cycle - from;
        if (state == cpu_Crashed) {
            fprintf(stderr, "tamsel_avr_speed: the simulated chip crashed at %llu cycles\n",
                    (unsigned long long)avr->cycle);
            return 1;
        }
    }
    const double wall = now() - start;
    fprintf(out, "cycles=%llu wall=%.6f runs=%lu bytes=%llu\n", (unsigned long long)done, wall, runs, sent);
    fclose(out);
    return 0;
}
