; The ADC on ADC0 and ADC1 with voltages from outside (the stimulus below: simavr's ADC input
; IRQs, the page's stimulus), at AVCC, the internal 1.1 V and right and left adjusted: each
; result in r20-r25 and the cycle each conversion ends.
; stimulus: 10 ADC0=2500; 10 ADC1=800; 20000 ADC0=1000
        .org 0x0000
main:   ldi r16, 0x40           ; AVCC, ADC0
        rcall convert
        mov r20, r18
        mov r21, r19
        ldi r16, 0xc1           ; the internal 1.1 V, ADC1
        rcall convert
        mov r22, r18
        mov r23, r19
        ldi r16, 0x61           ; AVCC, ADLAR, ADC1
        rcall convert
        mov r24, r18
        mov r25, r19
wait2:  lds r17, 0x7a           ; spin until past 20000 cycles, then ADC0 again
        inc r26
        brne wait2
        inc r27
        cpi r27, 0x10
        brne wait2
        ldi r16, 0x40
        rcall convert
        mov r20, r18
        mov r21, r19
wait:   rjmp wait
convert:
        sts 0x7c, r16
        ldi r17, 0xd7           ; ADEN, ADSC, ADIF cleared, prescaler 128
        sts 0x7a, r17
poll:   lds r17, 0x7a
        sbrc r17, 6
        rjmp poll
        lds r18, 0x78
        lds r19, 0x79
        ret
