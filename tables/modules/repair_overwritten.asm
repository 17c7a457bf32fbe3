; Repair routine for a virus that writes itself over the program's start: what it
; overwrote is gone, so the file cannot be repaired (module_contract.md, "Test viruses").
;   in:  DX REPAIR_MARKER (the other registers as for every repair routine)
;   out: AL REPAIR_IMPOSSIBLE
        bits 32
%include "module.inc"

        cld
        cmp     dx, REPAIR_MARKER
        jne     .refused
        mov     eax, REPAIR_IMPOSSIBLE
        ret
.refused:
        mov     eax, REPAIR_FAILED
        ret
