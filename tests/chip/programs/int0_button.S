; PD2 pulled low and let go from outside (the stimulus below: simavr's port IRQ, the page's
; stimulus) while the program reads PIND into r20 over and over; INT0 on a falling edge counts
; in r24: the cycle each PIND read changes and each INT0 is entered.
; stimulus: 1000 PD2=0; 3000 PD2=1; 5000 PD2=0; 7000 PD2=1
        .org 0x0000
        jmp main
        .org 0x0004             ; INT0, vector 1 (word 2)
        jmp count
        .org 0x0080
main:   ldi r16, 0x08
        out 0x3e, r16
        ldi r16, 0xff
        out 0x3d, r16
        ldi r16, 0x02           ; ISC01: a falling edge
        sts 0x69, r16
        ldi r16, 0x01
        out 0x1d, r16           ; EIMSK: INT0
        sei
loop:   in r20, 0x09
        rjmp loop
count:  inc r24
        reti
