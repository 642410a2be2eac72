; Timer1 in CTC mode (OCR1A = 999, prescaler 8): a compare-match interrupt every 8000 cycles
; counts in r24:r25 while the main program waits in a loop.
        .org 0x0000
        jmp main
        .org 0x002c             ; TIMER1_COMPA, vector 11
        jmp match
        .org 0x0080
main:   ldi r16, 0x08
        out 0x3e, r16
        ldi r16, 0xff
        out 0x3d, r16
        ldi r16, hi8(999)
        sts 0x89, r16           ; OCR1AH
        ldi r16, lo8(999)
        sts 0x88, r16           ; OCR1AL
        ldi r16, 0x02
        sts 0x6f, r16           ; TIMSK1: OCIE1A
        ldi r16, 0x0a
        sts 0x81, r16           ; TCCR1B: WGM12 (CTC), clk/8
        sei
wait:   rjmp wait
match:  push r16
        in r16, 0x3f
        adiw r24, 1
        out 0x3f, r16
        pop r16
        reti
