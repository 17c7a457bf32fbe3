; Test module: runs the 16-bit emulator once through EmulatorEntry, answers its result,
; and spoils EmulatorEntry for the next call.
;
; At buffer offset PARAMS: +0 CodeBegin, +4 CodeEnd, +8 DataBegin, +12 DataEnd (offsets
; from the work buffer's start, or addresses with flag 1), +16 StartIp, +20 StepLimit,
; +24 flags (1 addresses as given; 2 pass +28 as the record's address; 4 addresses from
; the module's own entry), +28 a record address. Out: +32 the result.
        bits 32
%include "module.inc"
%define PARAMS WORK_DATA + 4096

        cld
        sub     esp, 32                 ; the record
        mov     edi, [esi + PARAMS + 24]
        mov     edx, esi
        test    edi, 1
        jz      .own
        xor     edx, edx
.own:
        test    edi, 4
        jz      .relative
        mov     edx, ecx
.relative:
        mov     eax, [esi + PARAMS + 0]
        add     eax, edx
        mov     [esp + 0], eax
        mov     eax, [esi + PARAMS + 4]
        add     eax, edx
        mov     [esp + 4], eax
        mov     eax, [esi + PARAMS + 8]
        add     eax, edx
        mov     [esp + 8], eax
        mov     eax, [esi + PARAMS + 12]
        add     eax, edx
        mov     [esp + 12], eax
        mov     ax, [esi + PARAMS + 16]
        mov     [esp + 24], ax
        mov     eax, [esi + PARAMS + 20]
        mov     [esp + 26], eax
        mov     eax, esp
        test    edi, 2
        jz      .call
        mov     eax, [esi + PARAMS + 28]
.call:
        push    eax
        call    [esi + WORK_EMULATOR]
        add     esp, 4
        movzx   eax, ax
        mov     [esi + PARAMS + 32], eax
        mov     dword [esi + WORK_EMULATOR], 0xFFFFFFFF
        add     esp, 32
        ret
