; Image 5: our own sector for a diskette whose system is not known. It tells the
; user that the disk no longer starts, waits for a key, then starts from the first
; hard disk when that holds a boot sector, else hands over to the BIOS.
;
; The layout is fixed byte by byte: the jump to 40h, the 720 KB parameter block,
; the code at 40h, the text at 66h and the part at 1A0h that runs from 200h.
cpu 8086
bits 16
org 0

    jmp short start               ; EB 3E 90
    nop
    db 'WARDMERE'
; Parameter block of a 720 KB diskette.
    dw 512                        ; bytes per sector
    db 2                          ; sectors per cluster
    dw 1                          ; reserved sectors
    db 2                          ; FATs
    dw 112                        ; root-directory entries
    dw 1440                       ; sectors
    db 0F9h                       ; media byte
    dw 3                          ; sectors per FAT
    dw 9                          ; sectors per track
    dw 2                          ; heads
    dd 0                          ; hidden sectors
    dd 0                          ; sectors, when above 65535

    times 40h - ($ - $$) db 0
; Runs at 0000:7C00 (or 07C0:0000: every jump here is relative).
start:
    mov ax, 07C0h
    mov ds, ax
    mov es, ax
    cld
    xor bx, bx                    ; page 0
    mov si, text
.print:
    lodsb
    test al, al
    jz .copy
    mov ah, 0Eh
    int 10h
    jmp .print
.copy:
    ; The hard disk's sector is read over this one, so the rest runs from 200h.
    mov si, tail
    mov di, 200h
    mov cx, 256
    rep movsb
    jmp tail + (200h - 1A0h)

    times 66h - ($ - $$) db 0
text:
    db 7, 'Anti-virus removed a virus from this disk, however', 13, 10
    db 'this disk is now not bootable.', 13, 10, 13, 10
    db 'Please boot clean DOS and type SYS A: to put new', 13, 10
    db 'system to this disk.', 13, 10, 7, 0

    times 1A0h - ($ - $$) db 0
; Copied to 200h and run there (DS = ES = 07C0h).
tail:
    xor ah, ah
    int 16h
    mov ax, 0201h
    mov cx, 0001h
    mov dx, 0080h
    xor bx, bx                    ; 07C0:0000
    int 13h
    jc .bios
    cmp word [01FEh], 0AA55h
    jne .bios
    jmp 0000h:7C00h
.bios:
    int 19h

    times 510 - ($ - $$) db 0
    dw 0AA55h
