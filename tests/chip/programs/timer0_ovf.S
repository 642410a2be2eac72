; Timer0 overflows every 256 cycles (no prescaler); its handler counts in r24:r25 while the
; main program waits in a loop: an interrupt-heavy load for the simulator.
        .org 0x0000
        jmp main
        .org 0x0040             ; TIMER0_OVF, vector 17
        jmp overflow
        .org 0x0080
main:   ldi r16, 0x08
        out 0x3e, r16           ; SPH
        ldi r16, 0xff
        out 0x3d, r16           ; SPL
        ldi r16, 0x01
        sts 0x6e, r16           ; TIMSK0: TOIE0
        out 0x25, r16           ; TCCR0B: clock, no prescaler
        sei
wait:   rjmp wait
overflow:
        push r16
        in r16, 0x3f
        adiw r24, 1
        out 0x3f, r16
        pop r16
        reti
