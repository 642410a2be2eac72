; The watchdog: counts in r20 (kept across a reset, as registers are) until the watchdog's
; shortest time-out (16 ms) resets the chip; after the reset WDRF keeps WDE on, and the program
; reads MCUSR into r21 each time.
        .org 0x0000
main:   in r21, 0x34            ; MCUSR
        inc r22
        lds r16, 0x60           ; WDTCSR
        sbrc r16, 3
        rjmp count              ; WDE on already (after a watchdog reset)
        ldi r16, 0x18
        sts 0x60, r16           ; WDCE | WDE
        ldi r16, 0x08
        sts 0x60, r16           ; WDE, 16 ms
count:  inc r20
        rjmp count
