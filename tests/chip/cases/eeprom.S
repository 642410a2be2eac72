; The EEPROM (datasheet, EEPROM Data Memory and EECR), for the datasheet cases of
; conformance.mjs, which also time EEPE (3.4 ms for an erase and write, 1.8 ms for a write
; or an erase alone) and run the program again on the cells this run left. Registers:
;   r2  EEDR read back from 0x234 (EEARH 0x12: the bits above 0x3FF ignored)   0x5A
;   r3  EECR after EEPE set without EEMPE                                         0x00
;   r4  EECR after EEPE set five cycles after EEMPE                               0x00
;   r5  0x100 after a write alone of 0x0F over 0xF5 (bits only cleared)           0x05
;   r6  0x100 after an erase alone                                                0xFF
;   r7  EE_READY interrupts taken (EERIE set with EEPE clear)                     1
;   r8  0x234 as this run found it at its start (0xFF erased; 0x5A run again)
;   r9  EECR after `out EECR, 0` while a write goes on: EEPE kept              0x02
;   r10 EEDR after EERE while a write alone of 0x0F goes on: no read           0x0F
; r7's interrupt comes with EERIE set before a read (which leaves it pending) and sei after.
        .org 0x0000
        jmp main
        .org 0x0058             ; EE_READY, vector 22
        jmp ready
        .org 0x0068
main:   ldi r16, 0x08
        out 0x3e, r16
        ldi r16, 0xff
        out 0x3d, r16
        ldi r16, 0x12
        out 0x22, r16           ; EEARH
        ldi r16, 0x34
        out 0x21, r16           ; EEARL
        sbi 0x1f, 0             ; EERE
        in r8, 0x20
        ldi r16, 0x5a
        out 0x20, r16           ; EEDR
        sbi 0x1f, 2             ; EEMPE
        sbi 0x1f, 1             ; EEPE: erase and write
        ldi r16, 0
        out 0x1f, r16           ; EEPE stays while the write goes on
        in r9, 0x1f
w1:     sbic 0x1f, 1
        rjmp w1
        ldi r16, 0xff
        out 0x20, r16
        sbi 0x1f, 1             ; EEPE without EEMPE: nothing
        in r3, 0x1f
        sbi 0x1f, 2
        nop
        nop
        nop
        sbi 0x1f, 1             ; five cycles after EEMPE: nothing
        in r4, 0x1f
        ldi r16, 0
        out 0x20, r16
        sbi 0x1f, 0             ; read 0x234 back
        in r2, 0x20
; 0x100: erase and write 0xF5, then a write alone of 0x0F, then an erase alone.
        ldi r16, 0x01
        out 0x22, r16
        ldi r16, 0x00
        out 0x21, r16
        ldi r16, 0xf5
        out 0x20, r16
        sbi 0x1f, 2
        sbi 0x1f, 1
w2:     sbic 0x1f, 1
        rjmp w2
        ldi r16, 0x20
        out 0x1f, r16           ; EEPM: write only
        ldi r16, 0x0f
        out 0x20, r16
        sbi 0x1f, 2
        sbi 0x1f, 1
        sbi 0x1f, 0             ; no read while writing
        in r10, 0x20
w3:     sbic 0x1f, 1
        rjmp w3
        sbi 0x1f, 0
        in r5, 0x20
        ldi r16, 0x10
        out 0x1f, r16           ; EEPM: erase only
        sbi 0x1f, 2
        sbi 0x1f, 1
w4:     sbic 0x1f, 1
        rjmp w4
        sbi 0x1f, 0
        in r6, 0x20
        sbi 0x1f, 3             ; EERIE: ready at once, interrupts off
        sbi 0x1f, 0             ; a read leaves EE_READY pending
        sei
        nop
        cli
        ldi r16, 0x05
        out 0x33, r16           ; SMCR: power-down, SE
        sleep
ready:  cbi 0x1f, 3
        inc r7
        reti
