; A pin-change interrupt from the program's own output: PB0 toggled by writing PINB, PCINT0
; enabled in PCMSK0 and PCICR; the handler counts in r24. The two agree up to the first entry,
; which the page makes later, after the pin's synchroniser (see the allow-list).
        .org 0x0000
        jmp main
        .org 0x000c             ; PCINT0, vector 3 (word 6)
        jmp change
        .org 0x0080
main:   ldi r16, 0x08
        out 0x3e, r16
        ldi r16, 0xff
        out 0x3d, r16
        sei
        ldi r16, 0x01
        out 0x04, r16           ; DDRB0
        sts 0x6b, r16           ; PCMSK0: PCINT0
        sts 0x68, r16           ; PCICR: PCIE0
again:  out 0x03, r16           ; PINB: toggle PB0
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        rjmp again
change: inc r24
        reti
