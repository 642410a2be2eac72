; One of every instruction class the ATmega328P has, each once or more, with operands that
; matter: loads and stores through X, Y and Z (plain, post-increment, pre-decrement, with
; displacement), lds/sts, push/pop, lpm, in/out, sbi/cbi and the skips, jumps, calls and
; returns (relative, absolute, indirect), the branches taken and not, bst/bld, the
; multiplications, nop and wdr; then power-down with interrupts off.
        .org 0x0000
        jmp main
        .org 0x0080
table:  .byte 0x12, 0x34, 0x56, 0x78
main:   ldi r16, 0x08
        out 0x3e, r16
        ldi r16, 0xff
        out 0x3d, r16
        ldi r26, 0x00           ; X = 0x0100
        ldi r27, 0x01
        ldi r28, 0x10           ; Y = 0x0110
        ldi r29, 0x01
        ldi r30, 0x20           ; Z = 0x0120
        ldi r31, 0x01
        ldi r16, 0xa5
        ldi r17, 0x5a
        st X, r16
        st X+, r17
        st -X, r16
        ld r18, X+
        ld r19, X
        ld r20, -X
        st Y+, r16
        st -Y, r17
        std Y+5, r16
        ldd r21, Y+5
        ld r22, Y+
        ld r23, -Y
        st Z+, r17
        st -Z, r16
        std Z+63, r17
        ldd r24, Z+63
        ld r25, Z+
        ld r0, -Z
        sts 0x0200, r16
        lds r1, 0x0200
        push r16
        push r17
        pop r2
        pop r3
        ldi r30, lo8(table)
        ldi r31, hi8(table)
        lpm
        lpm r4, Z+
        lpm r5, Z
        in r6, 0x3d
        out 0x1e, r16           ; GPIOR0
        in r7, 0x1e
        sbi 0x1e, 0
        cbi 0x1e, 7
        in r8, 0x1e
        sbic 0x1e, 1
        inc r9
        sbis 0x1e, 0
        inc r9
        sbrc r16, 1
        inc r10
        sbrs r16, 0
        inc r10
        cpse r16, r17
        inc r11
        cpse r16, r16
        lds r11, 0x0200         ; skipped: a two-word instruction
        bst r16, 5
        bld r12, 3
        clt
        bld r12, 0
        ldi r16, 0x85
        ldi r17, 0x7e
        mul r16, r17
        movw r12, r0
        muls r16, r17
        mulsu r16, r17
        fmul r16, r17
        fmuls r16, r17
        fmulsu r16, r17
        rcall sub1
        call sub2
        ldi r30, pm_lo8(sub1)
        ldi r31, pm_hi8(sub1)
        icall
        ldi r30, pm_lo8(after)
        ldi r31, pm_hi8(after)
        ijmp
        nop
after:  jmp far
        nop
far:    ldi r16, 3
loop:   dec r16
        brne loop
        cpi r16, 0
        breq taken
        nop
taken:  brcs never
        brmi never
        brvs never
        brlt never
        brhs never
        brts never
        brie never
        sec
        brcc never
        sez
        brne never
        wdr
        nop
        ldi r16, 0x05
        out 0x33, r16
        cli
        sleep
never:  rjmp never
sub1:   inc r14
        ret
sub2:   inc r15
        ret
