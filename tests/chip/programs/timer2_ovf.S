; Timer2's overflow interrupt with the prescaler at 32 (every 8192 cycles; the prescaler runs
; free from reset, so the first count comes at a multiple of 32 cycles); the handler counts in
; r24 and clears nothing (the flag clears on entry) while the main program waits.
        .org 0x0000
        jmp main
        .org 0x0024             ; TIMER2_OVF, vector 9
        jmp overflow
        .org 0x0080
main:   ldi r16, 0x08
        out 0x3e, r16
        ldi r16, 0xff
        out 0x3d, r16
        ldi r16, 0x01
        sts 0x70, r16           ; TIMSK2: TOIE2
        ldi r16, 0x03
        sts 0xb1, r16           ; TCCR2B: clk/32
        sei
wait:   rjmp wait
overflow:
        inc r24
        reti
