; The ADC on its two fixed inputs, which need nothing from outside: the 1.1 V bandgap and GND,
; at AVCC (REFS 01) and right and left adjusted, each conversion polled on ADSC: the results
; and the cycle each poll ends (datasheet, ADC: 25 ADC clocks for the first conversion after
; ADEN, 13 after; ADC = VIN * 1024 / VREF).
        .org 0x0000
main:   ldi r16, 0x4e           ; REFS0, MUX 1110: the bandgap
        sts 0x7c, r16
        ldi r16, 0xc7           ; ADEN, ADSC, prescaler 128
        sts 0x7a, r16
p1:     lds r17, 0x7a
        sbrc r17, 6
        rjmp p1
        lds r20, 0x78
        lds r21, 0x79
        ldi r16, 0x6e           ; ADLAR
        sts 0x7c, r16
        ldi r16, 0xd4           ; ADSC, ADIF written 1 to clear it, prescaler 16
        sts 0x7a, r16
p2:     lds r17, 0x7a
        sbrc r17, 6
        rjmp p2
        lds r22, 0x78
        lds r23, 0x79
        ldi r16, 0x4f           ; GND
        sts 0x7c, r16
        ldi r16, 0xd4
        sts 0x7a, r16
p3:     lds r17, 0x7a
        sbrc r17, 6
        rjmp p3
        lds r24, 0x78
        lds r25, 0x79
wait:   rjmp wait
