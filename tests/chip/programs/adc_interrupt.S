; ADC conversions of the bandgap, each ending in the ADC interrupt, whose handler keeps the
; result in r20:r21, counts in r24 and starts the next conversion: the cycle each handler is
; entered (datasheet, ADC: ADIF set as a conversion ends, its interrupt with ADIE).
        .org 0x0000
        jmp main
        .org 0x0054             ; ADC, vector 21 (word 0x2A)
        jmp done
        .org 0x0080
main:   ldi r16, 0x08
        out 0x3e, r16
        ldi r16, 0xff
        out 0x3d, r16
        ldi r16, 0x4e           ; AVCC, the bandgap
        sts 0x7c, r16
        ldi r16, 0xcc           ; ADEN, ADSC, ADIE, prescaler 16
        sts 0x7a, r16
        sei
wait:   inc r25
        rjmp wait
done:   lds r20, 0x78
        lds r21, 0x79
        inc r24
        ldi r16, 0xcc           ; the next conversion (ADIF already cleared by the entry)
        sts 0x7a, r16
        reti
