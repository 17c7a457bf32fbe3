; Repair routine for a boot virus that moves the diskette's own boot sector to another
; place on the disk and keeps that place inside its own sector (module_contract.md,
; "Test viruses"). The infected sector lies at data offset 0 of the work buffer; record
; word 11 is the offset in it of the place: a word for CX (cylinder and sector) and a
; byte for DH (head), as the BIOS disk services take them.
;   in:  EAX working memory or 0, DX REPAIR_MARKER, EBX the drive code, EDI work buffer,
;        ESI signature record, EBP service entry
;   out: AL REPAIR_REMOVED when the stored sector is back in place; REPAIR_LEFT when
;        what lies there is no boot sector (the library writes its own); REPAIR_FAILED
;        when a read or write fails, or without working memory or a place in the sector
        bits 32
%include "module.inc"

%define SECTOR_SIZE     512
%define BOOT_SIGNATURE  0xAA55
%define OBJECT_BOOT     12      ; a diskette's boot sector (WORK_OBJECT_KIND)

        cld
        cmp     dx, REPAIR_MARKER
        jne     failed
        test    eax, eax
        jz      failed
        cmp     byte [edi + WORK_OBJECT_KIND], OBJECT_BOOT
        jne     failed
        movzx   edx, bl                 ; DL the drive
        movzx   ecx, word [esi + RECORD_SAVED_FROM]
        cmp     ecx, SECTOR_SIZE - 3
        ja      failed
        mov     dh, [edi + WORK_DATA + ecx + 2]
        movzx   ecx, word [edi + WORK_DATA + ecx]
        mov     ebx, eax                ; the sector goes to the working memory
        mov     eax, (SERVICE_BIOS_READ << 8) | 1
        call    ebp
        jc      failed
        cmp     word [ebx + SECTOR_SIZE - 2], BOOT_SIGNATURE
        jne     left
        mov     ecx, 0x0001             ; cylinder 0, sector 1
        xor     dh, dh                  ; head 0
        mov     eax, (SERVICE_BIOS_WRITE << 8) | 1
        call    ebp
        jc      failed
        mov     eax, REPAIR_REMOVED
        ret
left:
        mov     eax, REPAIR_LEFT
        ret
failed:
        mov     eax, REPAIR_FAILED
        ret
