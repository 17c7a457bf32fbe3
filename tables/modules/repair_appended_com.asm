; Repair routine for a COM virus that appends its body to the program and keeps the
; program's first bytes inside that body (module_contract.md, "Test viruses").
;   in:  EAX working memory or 0, ECX its size, DX REPAIR_MARKER, EBX file handle,
;        EDI work buffer, ESI signature record, EBP service entry
;   out: AL REPAIR_REMOVED, or REPAIR_FAILED when the file is not what the record says
;
; The body is found by the virus's own marks, never taken to be the file's last bytes:
; the program starts with the virus's jump, whose target (the entry the scan found)
; lies -RECORD_END_ADJUST bytes into the body. Bytes that follow the body (data added to
; the file after the infection) move down to where the body began.
        bits 32
%include "module.inc"

%define JUMP_NEAR   0xE9

%define SAVED_MAX   16
%define SAVED       esp                     ; the saved bytes
%define BODY        [esp + SAVED_MAX]       ; file position of the body
%define BODY_END    [esp + SAVED_MAX + 4]
%define COUNT       [esp + SAVED_MAX + 8]   ; saved bytes
%define TRAIL       [esp + SAVED_MAX + 12]  ; bytes after the body
%define MEMORY      [esp + SAVED_MAX + 16]  ; working memory, or 0
%define MEMORY_SIZE [esp + SAVED_MAX + 20]
%define LOCALS      SAVED_MAX + 24

        cld
        cmp     dx, REPAIR_MARKER
        jne     refused
        sub     esp, LOCALS
        mov     MEMORY, eax
        mov     MEMORY_SIZE, ecx

        ; The program starts with the virus's jump to its entry...
        cmp     byte [edi + WORK_HEADER], JUMP_NEAR
        jne     failed
        ; ...which lies inside the body, at the distance the record gives from its start.
        mov     edx, [edi + WORK_ENTRY_POSITION]
        movsx   eax, word [esi + RECORD_END_ADJUST]
        test    eax, eax
        jns     failed
        add     eax, edx
        js      failed
        mov     BODY, eax
        movzx   ecx, word [esi + RECORD_VIRUS_SIZE]
        add     eax, ecx
        cmp     edx, eax
        jae     failed
        mov     BODY_END, eax

        ; The whole body lies in the file; what follows it is kept.
        mov     eax, (SERVICE_SEEK << 8) | SEEK_END
        xor     ecx, ecx
        call    ebp
        jc      failed
        sub     eax, BODY_END
        jb      failed
        mov     TRAIL, eax
        test    eax, eax
        jz      saved_bytes
        cmp     dword MEMORY, 0
        je      failed
        cmp     eax, MEMORY_SIZE
        ja      failed

saved_bytes:
        ; The program's own bytes lie inside the body and go back inside the program.
        movzx   ecx, byte [esi + RECORD_SAVED_COUNT]
        cmp     ecx, SAVED_MAX
        ja      failed
        mov     COUNT, ecx
        movzx   eax, word [esi + RECORD_SAVED_FROM]
        add     eax, ecx
        movzx   edx, word [esi + RECORD_VIRUS_SIZE]
        cmp     eax, edx
        ja      failed
        movzx   eax, word [esi + RECORD_SAVED_TO]
        add     eax, ecx
        cmp     eax, BODY
        ja      failed

        ; Everything is read before anything is written.
        movzx   ecx, word [esi + RECORD_SAVED_FROM]
        add     ecx, BODY
        mov     edx, SAVED
        mov     eax, COUNT
        call    read_at
        jc      failed
        mov     eax, TRAIL
        test    eax, eax
        jz      write_back
        mov     ecx, BODY_END
        mov     edx, MEMORY
        call    read_at
        jc      failed

write_back:
        movzx   ecx, word [esi + RECORD_SAVED_TO]
        mov     edx, SAVED
        mov     eax, COUNT
        call    write_at
        jc      failed
        mov     eax, TRAIL
        test    eax, eax
        jz      cut
        mov     ecx, BODY
        mov     edx, MEMORY
        call    write_at
        jc      failed
cut:
        ; The file ends where the body began, after the bytes that followed it.
        mov     ecx, BODY
        add     ecx, TRAIL
        xor     eax, eax
        call    write_at
        jc      failed
        add     esp, LOCALS
        mov     eax, REPAIR_REMOVED
        ret

failed:
        add     esp, LOCALS
refused:
        mov     eax, REPAIR_FAILED
        ret

; Reads (read_at) or writes (write_at) EAX bytes between file position ECX and EDX;
; carry set unless all of them moved. A write of 0 bytes ends the file there.
read_at:
        push    eax
        mov     eax, SERVICE_READ << 8
        jmp     transfer
write_at:
        push    eax
        mov     eax, SERVICE_WRITE << 8
transfer:
        push    eax
        mov     eax, (SERVICE_SEEK << 8) | SEEK_START
        call    ebp
        pop     eax                     ; the service
        pop     ecx                     ; the count
        jc      .out
        push    ecx
        call    ebp
        pop     ecx
        jc      .out
        cmp     eax, ecx
        je      .out
        stc
.out:
        ret
