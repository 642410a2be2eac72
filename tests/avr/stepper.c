// An ATmega328P at 16 MHz in libsimavr, one step at a time, for comparing another simulator
// with it instruction by instruction.
//
// Usage: tamsel_stepper FILE.hex COUNT
//
// Loads the Intel HEX file into an erased flash (a later record for an address wins, as a
// programmer leaves it), starts the chip from power-on with USART0 as a chip's (the
// transmitter off), and prints one line before the first instruction and one after each of
// up to COUNT steps:
//   pc=XXXX sp=XXXX sreg=XX cycles=N r=<r0..r31 as 64 upper-case hex digits>
// pc is a word address; a step is one avr_run: one instruction (with an interrupt entered
// after it, where simavr enters one) or, asleep, time up to simavr's next event. It ends early
// when simavr stops the chip (a sleep with interrupts off) or it crashes: "end: done" or
// "end: crashed" then. Exit status 0; 1 on a usage error or a file it cannot read.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "avr_adc.h"
#include "avr_ioport.h"
#include "avr_uart.h"
#include "sim_avr.h"
#include "sim_core.h"

enum { UCSR0B = 0xC1 };

// simavr's reset turns the transmitter on; a chip's reset clears UCSR0B.
static void (*simavr_uart_reset)(struct avr_io_t* io);

static void uart_reset(struct avr_io_t* io) {
    simavr_uart_reset(io);
    io->avr->data[UCSR0B] = 0;
}

static int hex_digit(int c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Data records (with 02 and 04 address records) into the flash, up to the end record.
static int load_hex(avr_t* avr, const char* path) {
    FILE* in = fopen(path, "r");
    if (in == NULL) {
        perror(path);
        return -1;
    }
    char line[600];
    uint8_t record[300];
    uint32_t upper = 0;
    while (fgets(line, sizeof line, in) != NULL) {
        size_t length = strcspn(line, "\r\n");
        if (length == 0) continue;
        size_t size = 0;
        int bad = line[0] != ':' || length % 2 == 0;
        for (size_t at = 1; !bad && at + 1 < length + 1 && at < length; at += 2) {
            const int hi = hex_digit(line[at]), lo = hex_digit(line[at + 1]);
            if (hi < 0 || lo < 0) bad = 1;
            else record[size++] = (uint8_t)(hi << 4 | lo);
        }
        if (bad || size < 5 || record[0] + 5u != size) {
            fprintf(stderr, "tamsel_stepper: %s: bad record\n", path);
            fclose(in);
            return -1;
        }
        const unsigned count = record[0], type = record[3];
        const uint32_t address = upper + ((uint32_t)record[1] << 8 | record[2]);
        if (type == 1) break;
        if (type == 2) upper = ((uint32_t)record[4] << 8 | record[5]) << 4;
        if (type == 4) upper = ((uint32_t)record[4] << 8 | record[5]) << 16;
        if (type != 0) continue;
        for (unsigned i = 0; i < count; ++i)
            if (address + i <= avr->flashend) avr->flash[address + i] = record[4 + i];
    }
    fclose(in);
    return 0;
}

static void print_state(const avr_t* avr) {
    uint8_t sreg;
    READ_SREG_INTO(avr, sreg);
    printf("pc=%04X sp=%04X sreg=%02X cycles=%llu r=", (unsigned)(avr->pc / 2),
           (unsigned)(avr->data[0x5D] | avr->data[0x5E] << 8), sreg, (unsigned long long)avr->cycle);
    for (int r = 0; r < 32; ++r) printf("%02X", avr->data[r]);
    putchar('\n');
}

// A stimulus from TAMSEL_STIMULUS, as the conformance test gives the page's chip the same:
// "CYCLE NAME=VALUE" items separated by ';', NAME a pin (PD2) with 0 or 1, or ADC0-ADC7 with
// millivolts; each raised (the port's pin IRQ, the ADC's input IRQ) before the first step at
// or after its cycle.
typedef struct { unsigned long long cycle; char port; int index; unsigned value; int adc; } change_t;
static change_t changes[64];
static int change_count, change_next;

static void read_stimulus(void) {
    const char* text = getenv("TAMSEL_STIMULUS");
    if (text == NULL) return;
    while (*text && change_count < 64) {
        change_t c = {0};
        char name[8] = {0};
        int used = 0;
        if (sscanf(text, " %llu %7[A-Z0-9]=%u%n", &c.cycle, name, &c.value, &used) != 3) break;
        if (strncmp(name, "ADC", 3) == 0) {
            c.adc = 1;
            c.index = name[3] - '0';
        } else {
            c.port = name[1];
            c.index = name[2] - '0';
        }
        changes[change_count++] = c;
        text += used;
        while (*text == ';' || *text == ' ') text++;
    }
}

static void apply_stimulus(avr_t* avr) {
    while (change_next < change_count && changes[change_next].cycle <= avr->cycle) {
        const change_t* c = &changes[change_next++];
        avr_irq_t* irq = c->adc ? avr_io_getirq(avr, AVR_IOCTL_ADC_GETIRQ, ADC_IRQ_ADC0 + c->index)
                                : avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ(c->port), c->index);
        if (irq != NULL) avr_raise_irq(irq, c->value);
    }
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: tamsel_stepper FILE.hex COUNT\n");
        return 1;
    }
    const unsigned long count = strtoul(argv[2], NULL, 10);
    unsetenv("SIMAVR_UART_XTERM");
    unsetenv("SIMAVR_UART_TAP");
    avr_t* avr = avr_make_mcu_by_name("atmega328p");
    if (avr == NULL || avr_init(avr) != 0) {
        fprintf(stderr, "tamsel_stepper: no ATmega328P in this simavr\n");
        return 1;
    }
    avr->frequency = 16000000;
    // The Uno's supply: VCC and AVCC at 5 V, AREF (nothing on its pin) taken as 5 V too, as the
    // page's ADC takes them.
    avr->vcc = avr->avcc = avr->aref = 5000;
    avr->log = 0;
    memset(avr->flash, 0xFF, avr->flashend + 1);
    if (load_hex(avr, argv[1]) != 0) return 1;
    avr->codeend = avr->flashend;
    for (avr_io_t* io = avr->io_port; io != NULL; io = io->next) {
        if (io->kind != NULL && strcmp(io->kind, "uart") == 0 && ((avr_uart_t*)io)->name == '0') {
            simavr_uart_reset = io->reset;
            io->reset = uart_reset;
            uart_reset(io);
        }
    }
    read_stimulus();
    print_state(avr);
    for (unsigned long i = 0; i < count; ++i) {
        apply_stimulus(avr);
        const int state = avr_run(avr);
        if (state == cpu_Done || state == cpu_Crashed) {
            printf("end: %s\n", state == cpu_Done ? "done" : "crashed");
            break;
        }
        print_state(avr);
    }
    return 0;
}
