; A clean DOS program for the repair tests: prints a line and ends. The filler after the
; message differs from byte to byte, so that a repair that puts anything back in the
; wrong place shows.
        bits 16
        org 100h
        mov     ah, 9
        mov     dx, message
        int     21h
        mov     ax, 4C00h
        int     21h
message db      "Clean test program of the WD tables.", 13, 10, "$"
%assign i 0
%rep 1500 - ($ - $$)
        db      (i * 7 + 3) % 251
%assign i i + 1
%endrep
