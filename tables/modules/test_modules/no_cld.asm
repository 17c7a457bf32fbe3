; Test module: a repair routine that does not begin with CLD, so it is never entered.
; If it were, it would mark the work buffer.
        bits 32
%include "module.inc"
        mov     byte [edi + WORK_DATA + 4096], 1
        mov     eax, REPAIR_REMOVED
        ret
