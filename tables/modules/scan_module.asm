; The scan module of the shipped tables, until the real one comes: it recognises no kind
; of file and asks for no search, so every file it is shown is clean.
;   in:  EAX mode, EBX handle, ESI work buffer, ECX own entry, EBP service entry
;   out: AX answer (0xFFFF: nothing to search)
        bits 32

        mov     byte [esi + 558], 0     ; file type: none recognised
        mov     eax, 0xFFFF
        ret
