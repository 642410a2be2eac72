; Idle sleep woken by Timer0's overflow (prescaler 64: every 16384 cycles): the handler counts
; in r24, the main program sleeps again each time.
        .org 0x0000
        jmp main
        .org 0x0040             ; TIMER0_OVF
        jmp overflow
        .org 0x0080
main:   ldi r16, 0x08
        out 0x3e, r16
        ldi r16, 0xff
        out 0x3d, r16
        ldi r16, 0x01
        sts 0x6e, r16           ; TOIE0
        ldi r16, 0x03
        out 0x25, r16           ; clk/64
        ldi r16, 0x01
        out 0x33, r16           ; SMCR: idle, SE
        sei
again:  sleep
        inc r20
        rjmp again
overflow:
        inc r24
        reti
