; Timer1's input capture on ICP1 (PB0), driven by the program's own output (datasheet,
; Input Capture Unit), for the datasheet cases of conformance.mjs. Timer1 runs at clk/1, so
; that ICR1 tells the cycle: lds reads TCNT1 in its second cycle and the sbi just after it
; changes the pin in its first (the pins' timing web.pins holds to the board's), so the edge
; is on the pin 1 cycle after the read. ICP1 is sampled as the T1 pin is, through the pin's
; synchroniser (datasheet, Input Capture Trigger Source), which has the program's own write
; a clock after the write's (as PINx has it): the capture comes 3 cycles after the read, and
; 4 more with the noise canceler. Registers:
;   r2  ICR1L - TCNT1L read before a rising edge, ICES1 set          3
;   r3  TIFR1 & 0x20 (ICF1) after it                                  0x20
;   r4  ICR1L - TCNT1L before a falling edge, ICES1 clear             3
;   r5  ICR1L - TCNT1L before a rising edge with ICNC1                7
;   r6  ICF1 after a 2-cycle pulse with ICNC1 (ICF1 cleared before)   0x00
;   r7  TIMER1_CAPT interrupts taken (ICIE1 set, one more edge)       1
;   r8  ICF1 after a falling edge with ICES1 set                      0x00
;   r9  ICF1 after a 2-cycle low glitch on a high pin with ICNC1      0x00
        .org 0x0000
        jmp main
        .org 0x0028             ; TIMER1_CAPT, vector 10
        jmp capt
        .org 0x0068
main:   ldi r16, 0x08
        out 0x3e, r16
        ldi r16, 0xff
        out 0x3d, r16
        sbi 0x04, 0             ; DDRB: PB0 out, low
        ldi r16, 0x41
        sts 0x81, r16           ; TCCR1B: ICES1, clk/1
        lds r20, 0x84           ; TCNT1L
        sbi 0x05, 0             ; rising edge
        lds r2, 0x86            ; ICR1L
        sub r2, r20
        in r3, 0x16
        ldi r16, 0x20
        and r3, r16
        ldi r16, 0x20
        out 0x16, r16           ; clear ICF1
        cbi 0x05, 0             ; falling edge, ICES1 set: nothing
        in r8, 0x16
        ldi r16, 0x20
        and r8, r16
        ldi r16, 0x01
        sts 0x81, r16           ; ICES1 clear
        sbi 0x05, 0             ; rising: nothing
        lds r20, 0x84
        cbi 0x05, 0             ; falling edge
        lds r4, 0x86
        sub r4, r20
        ldi r16, 0xc1
        sts 0x81, r16           ; ICNC1, ICES1, clk/1
        lds r20, 0x84
        sbi 0x05, 0             ; rising, captured 4 cycles on
        nop
        nop
        nop
        nop
        lds r5, 0x86
        sub r5, r20
        cbi 0x05, 0
        nop
        nop
        nop
        nop
        nop
        ldi r16, 0x20
        out 0x16, r16           ; clear ICF1
        sbi 0x05, 0             ; a 2-cycle pulse
        cbi 0x05, 0
        nop
        nop
        nop
        nop
        nop
        in r6, 0x16
        ldi r16, 0x20
        and r6, r16
        sbi 0x05, 0             ; high, held: captured 4 cycles on
        nop
        nop
        nop
        nop
        nop
        ldi r16, 0x20
        out 0x16, r16           ; clear ICF1
        cbi 0x05, 0             ; a 2-cycle low glitch
        sbi 0x05, 0
        nop
        nop
        nop
        nop
        nop
        nop
        in r9, 0x16
        ldi r16, 0x20
        and r9, r16
        cbi 0x05, 0
        nop
        nop
        nop
        nop
        nop
        ldi r16, 0x20
        sts 0x6f, r16           ; TIMSK1: ICIE1
        sei
        ldi r16, 0x41
        sts 0x81, r16           ; ICES1, no noise canceler
        sbi 0x05, 0
        nop
        cli
        ldi r16, 0x05
        out 0x33, r16
        sleep
capt:   inc r7
        reti
