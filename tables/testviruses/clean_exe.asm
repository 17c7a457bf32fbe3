; A clean DOS EXE for the repair tests: an MZ header of two paragraphs, then code that
; prints a line and ends. PROGRAM_SIZE sets the file's length; a length that is a whole
; number of pages stores 512 as its last page's count, as linkers do.
%ifndef PROGRAM_SIZE
%define PROGRAM_SIZE 1500
%endif
%if PROGRAM_SIZE % 512 == 0
%define LAST_PAGE 512
%else
%define LAST_PAGE (PROGRAM_SIZE % 512)
%endif
        bits 16
header:
        db      "MZ"
        dw      LAST_PAGE
        dw      (PROGRAM_SIZE + 511) / 512
        dw      0                       ; relocations
        dw      2                       ; header paragraphs
        dw      10h                     ; minimum extra paragraphs
        dw      0FFFFh                  ; maximum extra paragraphs
        dw      (PROGRAM_SIZE - 32) / 16 + 1 ; SS
        dw      0100h                   ; SP
        dw      0                       ; checksum
        dw      start - code            ; IP
        dw      0                       ; CS
        dw      1Ch                     ; relocation table
        dw      0                       ; overlay
        times   32 - ($ - header) db 0
code:
start:  push    cs
        pop     ds
        mov     ah, 9
        mov     dx, message - code
        int     21h
        mov     ax, 4C00h
        int     21h
message db      "Clean test EXE of the WD tables.", 13, 10, "$"
%assign i 0
%rep PROGRAM_SIZE - ($ - $$)
        db      (i * 11 + 5) % 241
%assign i i + 1
%endrep
