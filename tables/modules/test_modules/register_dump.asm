; Test module: writes the registers it was entered with into the work buffer and
; answers what the test left there. Assembled as a scan module (work buffer in ESI) and,
; with -DREPAIR, as a repair routine (work buffer in EDI).
;
; Dump at buffer offset DUMP: +0 EAX, +4 EBX, +8 ECX, +12 EDX, +16 ESI, +20 EDI, +24 EBP,
; +28 ESP, +32 EFLAGS, +36 own entry, +40 return address, +44 EmulatorEntry, +48 the
; record's first four bytes (repair routine). In: +60 the answer, all 32 bits of it.
        bits 32
%include "module.inc"
%ifdef REPAIR
  %define WORK edi
%else
  %define WORK esi
%endif
%define DUMP WORK_DATA + 4096

start:
        cld
        mov     [WORK + DUMP + 0], eax
        mov     [WORK + DUMP + 4], ebx
        mov     [WORK + DUMP + 8], ecx
        mov     [WORK + DUMP + 12], edx
        mov     [WORK + DUMP + 16], esi
        mov     [WORK + DUMP + 20], edi
        mov     [WORK + DUMP + 24], ebp
        mov     [WORK + DUMP + 28], esp
        pushfd
        pop     dword [WORK + DUMP + 32]
        call    here
here:
        pop     edx
        sub     edx, here - start
        mov     [WORK + DUMP + 36], edx
        mov     edx, [esp]
        mov     [WORK + DUMP + 40], edx
        mov     edx, [WORK + WORK_EMULATOR]
        mov     [WORK + DUMP + 44], edx
%ifdef REPAIR
        mov     edx, [esi]
        mov     [WORK + DUMP + 48], edx
        test    eax, eax
        jz      answer
        mov     byte [eax], 0x5A        ; the working memory, its first and last byte
        mov     byte [eax + ecx - 1], 0xA5
%endif
answer:
        mov     eax, [WORK + DUMP + 60]
        ; The registers the host keeps are the module's to spoil.
        mov     ebx, 0xB0B0B0B0
        mov     ecx, 0xC0C0C0C0
        mov     edx, 0xD0D0D0D0
        mov     esi, 0x50505050
        mov     edi, 0xD1D1D1D1
        mov     ebp, 0xB1B1B1B1
        ret
