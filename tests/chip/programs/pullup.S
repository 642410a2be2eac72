; PIND with PD2's pull-up on and off, and PD3 driven as an output: an input with PORTxn set
; reads 1 (datasheet, I/O-Ports: Configuring the Pin), an output reads what it drives; last,
; PD2 left floating (PORTD2 cleared), where the two differ (see the allow-list).
        .org 0x0000
main:   in r20, 0x09            ; PIND at power-on: 0
        ldi r16, 0x04
        out 0x0b, r16           ; PORTD2: the pull-up
        nop
        in r21, 0x09            ; bit 2 set
        ldi r16, 0x08
        out 0x0a, r16           ; DDRD3: an output
        ldi r16, 0x0c
        out 0x0b, r16           ; PD3 high, PD2's pull-up kept
        nop
        in r22, 0x09            ; bits 2 and 3
        ldi r16, 0x00
        out 0x0b, r16           ; PD3 low
        nop
        in r23, 0x09            ; bit 2
        ldi r16, 0x08
        out 0x0b, r16           ; PORTD2 clear: PD2 floats
        nop
        in r24, 0x09            ; bit 3; PD2 reads 0 here
wait:   rjmp wait
