; Test module: writes over the immediate of an instruction of its own loop on every pass,
; for as many passes as its mode (EAX, not 0) names; the instructions just before it are
; translated again with it. Answers the immediate of the last pass, 1, which it can only
; do if the rewritten instruction ran.
        bits 32
        cld
        mov     edx, eax
pass:
        mov     [ecx + answer - $$ + 1], dl
        times 10 nop
answer:
        mov     eax, 0
        dec     edx
        jnz     pass
        ret
