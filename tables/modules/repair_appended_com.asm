; Repair routine for a COM virus that appends its body to the program and keeps the
; program's first bytes inside that body (module_contract.md, "Test viruses").
;   in:  EAX working memory or 0, ECX its size, DX REPAIR_MARKER, EBX file handle,
;        EDI work buffer, ESI signature record, EBP service entry
;   out: AL REPAIR_REMOVED, or REPAIR_FAILED when the file is not what the record says
        bits 32
%include "module.inc"

%define SAVED_MAX   16
%define SAVED       esp                 ; the saved bytes
%define BODY        [esp + SAVED_MAX]   ; file position of the body
%define COUNT       [esp + SAVED_MAX + 4]
%define LOCALS      SAVED_MAX + 8

        cld
        cmp     dx, REPAIR_MARKER
        jne     refused
        sub     esp, LOCALS
        ; The body is the last VirusSize bytes.
        mov     eax, (SERVICE_SEEK << 8) | SEEK_END
        xor     ecx, ecx
        call    ebp
        jc      failed
        movzx   ecx, word [esi + RECORD_VIRUS_SIZE]
        sub     eax, ecx
        jb      failed
        mov     BODY, eax
        movzx   ecx, byte [esi + RECORD_SAVED_COUNT]
        cmp     ecx, SAVED_MAX
        ja      failed
        mov     COUNT, ecx

        ; The program's own bytes, kept at RECORD_SAVED_FROM in the body...
        movzx   ecx, word [esi + RECORD_SAVED_FROM]
        add     ecx, BODY
        mov     eax, (SERVICE_SEEK << 8) | SEEK_START
        call    ebp
        jc      failed
        mov     eax, SERVICE_READ << 8
        mov     ecx, COUNT
        mov     edx, SAVED
        call    ebp
        jc      failed
        cmp     eax, COUNT
        jne     failed
        ; ...go back to RECORD_SAVED_TO...
        movzx   ecx, word [esi + RECORD_SAVED_TO]
        mov     eax, (SERVICE_SEEK << 8) | SEEK_START
        call    ebp
        jc      failed
        mov     eax, SERVICE_WRITE << 8
        mov     ecx, COUNT
        mov     edx, SAVED
        call    ebp
        jc      failed
        cmp     eax, COUNT
        jne     failed
        ; ...and the file ends where the body began.
        mov     ecx, BODY
        mov     eax, (SERVICE_SEEK << 8) | SEEK_START
        call    ebp
        jc      failed
        mov     eax, SERVICE_WRITE << 8
        xor     ecx, ecx
        mov     edx, SAVED
        call    ebp
        jc      failed
        add     esp, LOCALS
        mov     eax, REPAIR_REMOVED
        ret

failed:
        add     esp, LOCALS
refused:
        mov     eax, REPAIR_FAILED
        ret
