; The scan module of our virus tables. What it does and what it leaves in the work
; buffer is written down in module_contract.md beside this file.
;   in:  EAX mode, EBX file handle or drive code, ESI work buffer, ECX own entry,
;        EBP service entry
;   out: AX 0: search what the work buffer holds, then decide
        bits 32
%include "module.inc"

%define FILE_SIZE [esp]                 ; the one local of the first pass

scan_module:
        cld
        cmp     eax, MODE_FIRST
        je      first_pass
        xor     eax, eax                ; a boot sector (mode 2) or a later pass: the
        ret                             ; buffer stays as the library left it

first_pass:
        sub     esp, 4
        ; Every field this module owns starts empty, whatever the last file left.
        xor     eax, eax
        mov     [esi + WORK_FILE_TYPE], al
        mov     [esi + WORK_OBJECT_KIND], al
        mov     [esi + WORK_ENTRY_POSITION], eax
        mov     [esi + WORK_ENTRY_ADJUST], ax
        mov     word [esi + WORK_START], ENTRY_WINDOW
        mov     [esi + WORK_LENGTH], ax
        lea     edi, [esi + WORK_HEADER]
        mov     ecx, WORK_HEADER_SIZE / 4
        rep stosd

        ; The size, from a seek to the end, then the header from the start.
        mov     eax, (SERVICE_SEEK << 8) | SEEK_END
        xor     ecx, ecx
        call    ebp
        jc      failed
        mov     FILE_SIZE, eax
        mov     [esi + WORK_ENTRY_ADJUST], ax
        mov     eax, (SERVICE_SEEK << 8) | SEEK_START
        xor     ecx, ecx
        call    ebp
        jc      failed
        mov     eax, SERVICE_READ << 8
        mov     ecx, WORK_HEADER_SIZE
        lea     edx, [esi + WORK_HEADER]
        call    ebp
        jc      failed

        ; What kind of file: by its first bytes, else by its extension.
        mov     eax, [esi + WORK_HEADER]
        cmp     ax, 'MZ'
        je      exe
        cmp     ax, 'ZM'
        je      exe
        cmp     eax, 0xE011CFD0
        jne     .not_document
        cmp     dword [esi + WORK_HEADER + 4], 0xE11AB1A1
        je      document
.not_document:
        cmp     eax, 0xBEBAFECA         ; CA FE BA BE
        je      java_class
        cmp     eax, 'MSCF'
        je      cabinet
        call    extension
        cmp     eax, 'COM'
        je      com
        cmp     eax, 'EXE'
        je      com                     ; an EXE without its header runs as a COM program
        xor     eax, eax                ; any other file is searched from its start
        jmp     window

exe:
        call    extension
        cmp     eax, 'OCX'
        je      activex
        mov     byte [esi + WORK_FILE_TYPE], FILE_EXE
        mov     byte [esi + WORK_OBJECT_KIND], OBJECT_EXE
        ; The entry: CS:IP inside the 1 MB a program sees, after the header's paragraphs.
        movzx   eax, word [esi + WORK_HEADER + 22]
        shl     eax, 4
        movzx   ecx, word [esi + WORK_HEADER + 20]
        add     eax, ecx
        and     eax, 0xFFFFF
        movzx   ecx, word [esi + WORK_HEADER + 8]
        shl     ecx, 4
        add     eax, ecx
        jmp     window

com:
        mov     byte [esi + WORK_FILE_TYPE], FILE_COM
        mov     byte [esi + WORK_OBJECT_KIND], OBJECT_COM
        ; A program that begins with a jump starts where the jump leads; the 16-bit
        ; offset wraps as it does in memory.
        xor     eax, eax
        mov     cl, [esi + WORK_HEADER]
        cmp     cl, 0xE9
        jne     .short
        movzx   eax, word [esi + WORK_HEADER + 1]
        add     eax, 3
        jmp     .wrap
.short:
        cmp     cl, 0xEB
        jne     window
        movsx   eax, byte [esi + WORK_HEADER + 1]
        add     eax, 2
.wrap:
        and     eax, 0xFFFF
        cmp     eax, FILE_SIZE
        jb      window
        xor     eax, eax                ; a jump out of the file: the program starts at 0
        jmp     window

document:
        mov     byte [esi + WORK_FILE_TYPE], FILE_DOCUMENT
        xor     eax, eax
        jmp     window

java_class:
        mov     al, FILE_JAVA_CLASS
        jmp     named
activex:
        mov     al, FILE_ACTIVEX
        jmp     named
cabinet:
        mov     al, FILE_CABINET
named:                                  ; checked against the name tables; nothing to search
        mov     [esi + WORK_FILE_TYPE], al
        xor     eax, eax
        jmp     done

window:                                 ; EAX: the entry. Its bytes go to data offset 2048.
        mov     [esi + WORK_ENTRY_POSITION], eax
        mov     ecx, eax
        mov     eax, (SERVICE_SEEK << 8) | SEEK_START
        call    ebp
        jc      failed
        mov     eax, SERVICE_READ << 8
        mov     ecx, ENTRY_WINDOW_SIZE
        lea     edx, [esi + WORK_DATA + ENTRY_WINDOW]
        call    ebp
        jc      failed
        mov     [esi + WORK_LENGTH], ax
        xor     eax, eax
done:
        add     esp, 4
        ret

failed:                                 ; the file could not be read: the call fails and
        ud2                             ; the scan reports status 1

extension:                              ; EAX := the three bytes of the extension, letters
        movzx   eax, word [esi + WORK_EXTENSION]        ; in upper case
        movzx   ecx, byte [esi + WORK_EXTENSION + 2]
        shl     ecx, 16
        or      eax, ecx
        and     eax, 0x00DFDFDF
        ret
