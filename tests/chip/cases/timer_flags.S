; The timers' and the pins' flags, polled with interrupts off, for the datasheet cases of
; conformance.mjs (simavr's timers differ in the prescaler and in PWM, so these are checked
; against the datasheet's values, not simavr). Each result goes to a register:
;   r2  TCNT0 just after OCF0A, normal mode, OCR0A = 1            2 (the flag as TCNT0 leaves 1)
;   r3  TCNT0 just after OCF0A, CTC, OCR0A = 49 (third match)     0 (the flag with the clear)
;   r4  TCNT2 just after OCF2A, fast PWM, OCR2A = 100             101
;   r5  TCNT2 just after OCF2A, phase correct, counting up        101
;   r6  TCNT2 just after OCF2A, phase correct, counting down      99
;   r7  TIFR2 & 0x03 then                                         0x02 (TOV2 not yet)
;   r8  TCNT1L, r9 TCNT1H just after OCF1A, CTC, OCR1A = 999      0, 0
;   r10 TIFR0 after sbi TIFR0, 0 with TOV0, OCF0A, OCF0B set      0x06
;   r11 TIFR0 after cbi TIFR0, 1                                  0x06
;   r12 EIFR after rising edges on INT0 and INT1, EIMSK clear     0x03
;   r13 EIFR after sbi EIFR, 0                                    0x02
;   r14 PCIFR after changes on PCINT0 and PCINT20, PCICR clear    0x05
;   r15 PCIFR after sbi PCIFR, 0                                  0x04
;   r18 OCF0A after TCNT0 = OCR0A = 5 written, three timer clocks   0x00 (the write blocks it)
; The timers run at clk/64, a timer clock longer than the poll loop and the read after it.
; INT0, INT1 and the pin changes take the pin after its synchroniser (datasheet, I/O-Ports:
; Alternate Port Functions, and Pin Change Interrupt Timing), which has the program's own
; write a clock after the write's: a nop after the write, then EIFR and PCIFR are read.
        .org 0x0000
        ldi r16, 0x08
        out 0x3e, r16
        ldi r16, 0xff
        out 0x3d, r16
; Timer0, normal mode, OCR0A = 1.
        ldi r16, 1
        out 0x27, r16           ; OCR0A
        ldi r16, 0x03
        out 0x25, r16           ; TCCR0B: clk/64
t0n:    sbis 0x15, 1            ; OCF0A
        rjmp t0n
        in r2, 0x26             ; TCNT0
        ldi r16, 0
        out 0x25, r16           ; stop
        out 0x26, r16
; Timer0, CTC, OCR0A = 49: three matches.
        ldi r16, 0x07
        out 0x15, r16           ; clear TOV0, OCF0A, OCF0B
        ldi r16, 49
        out 0x27, r16
        ldi r16, 0x02
        out 0x24, r16           ; TCCR0A: CTC
        ldi r16, 0x03
        out 0x25, r16
        ldi r17, 3
t0c:    sbis 0x15, 1
        rjmp t0c
        in r3, 0x26
        sbi 0x15, 1             ; clear OCF0A
        dec r17
        brne t0c
        ldi r16, 0
        out 0x25, r16
        out 0x24, r16
; Timer2, fast PWM (WGM 3), OCR2A = 100.
        ldi r16, 100
        sts 0xb3, r16           ; OCR2A
        ldi r16, 0x03
        sts 0xb0, r16           ; TCCR2A: fast PWM
        ldi r16, 0x07
        out 0x17, r16
        ldi r16, 0x04
        sts 0xb1, r16           ; TCCR2B: clk/64
t2f:    sbis 0x17, 1
        rjmp t2f
        lds r4, 0xb2            ; TCNT2
; Timer2, phase-correct PWM (WGM 1), OCR2A = 100: the up-count's match, then the down-count's.
        ldi r16, 0
        sts 0xb1, r16
        sts 0xb2, r16
        ldi r16, 0x01
        sts 0xb0, r16           ; TCCR2A: phase correct
        ldi r16, 0x07
        out 0x17, r16
        ldi r16, 0x04
        sts 0xb1, r16
t2u:    sbis 0x17, 1
        rjmp t2u
        lds r5, 0xb2
        sbi 0x17, 1             ; clear OCF2A only
t2d:    sbis 0x17, 1
        rjmp t2d
        lds r6, 0xb2
        in r7, 0x17
        ldi r16, 0x03
        and r7, r16
        ldi r16, 0
        sts 0xb1, r16
; Timer1, CTC (WGM 4), OCR1A = 999.
        ldi r16, hi8(999)
        sts 0x89, r16
        ldi r16, lo8(999)
        sts 0x88, r16
        ldi r16, 0x27
        out 0x16, r16
        ldi r16, 0x0b
        sts 0x81, r16           ; TCCR1B: CTC, clk/64
t1c:    sbis 0x16, 1
        rjmp t1c
        lds r8, 0x84            ; TCNT1L
        lds r9, 0x85
        ldi r16, 0
        sts 0x81, r16
; SBI and CBI on TIFR0 with TOV0, OCF0A and OCF0B set.
        out 0x26, r16
        out 0x27, r16
        out 0x28, r16
        ldi r16, 0x01
        out 0x25, r16           ; clk/1: all three flags within 256 cycles
        ldi r17, 0
wait:   dec r17
        brne wait
        out 0x25, r17           ; stop
        sbi 0x15, 0
        in r10, 0x15
        cbi 0x15, 1             ; CBI writes 0 to OCF0A: kept
        in r11, 0x15
; INT0 and INT1 on rising edges, masked: the program's own outputs PD2 and PD3.
        ldi r16, 0x0f
        sts 0x69, r16           ; EICRA: rising edges
        ldi r16, 0x0c
        out 0x0a, r16           ; DDRD: PD2, PD3 out
        out 0x0b, r16           ; PORTD: high
        nop                     ; the edges through the pins' synchroniser
        in r12, 0x1c            ; EIFR
        sbi 0x1c, 0
        in r13, 0x1c
; Pin changes on PB0 (PCINT0) and PD4 (PCINT20), PCICR clear.
        ldi r16, 0x01
        sts 0x6b, r16           ; PCMSK0: PCINT0
        ldi r16, 0x10
        sts 0x6d, r16           ; PCMSK2: PCINT20
        sbi 0x04, 0             ; DDRB: PB0 out
        sbi 0x05, 0             ; PB0 high
        sbi 0x0a, 4
        sbi 0x0b, 4             ; PD4 high
        nop                     ; the changes through the synchroniser
        in r14, 0x1b            ; PCIFR
        sbi 0x1b, 0
        in r15, 0x1b
; A write of TCNT0 blocks the compare match at the next timer clock (datasheet, Compare Match
; Blocking by TCNT0 Write): TCNT0 = OCR0A = 5, then clk/64 for three timer clocks.
        ldi r16, 0x07
        out 0x15, r16
        ldi r16, 5
        out 0x27, r16
        out 0x26, r16
        ldi r16, 0x03
        out 0x25, r16
        ldi r17, 64
blk:    dec r17
        brne blk
        in r18, 0x15
        ldi r16, 0x02
        and r18, r16
        ldi r16, 0x05
        out 0x33, r16           ; SMCR: power-down, SE
        cli
        sleep
