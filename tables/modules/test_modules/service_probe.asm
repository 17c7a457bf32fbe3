; Test module: makes the service calls that the test lists in the work buffer and
; writes back what each one returned. Assembled as a scan module (work buffer in ESI)
; and, with -DREPAIR, as a repair routine (work buffer in EDI).
;
; At buffer offset PROBE: a dword count, then rows of eight dwords:
;   in:  EAX, EBX, ECX, EDX, fix-ups
;   out: EAX, EFLAGS, 1 when EBX, ECX, EDX, ESI, EDI and EBP came back unchanged
; Fix-ups: 1, 2, 4 add the work buffer's address to EBX, ECX, EDX; 8 puts the EAX of the
; row before into ECX; 16 writes a byte at the EAX returned when the carry is clear.
        bits 32
%include "module.inc"
%ifdef REPAIR
  %define WORK edi
%else
  %define WORK esi
%endif
%define PROBE   WORK_DATA + 4096
%define ROW     32
%define SAVED_ESI 0x51515151
%define SAVED_EDI 0xD1D1D1D1

%define L_WORK  [esp + 0]
%define L_ROW   [esp + 4]
%define L_LEFT  [esp + 8]
%define L_LAST  [esp + 12]
%define L_EBP   [esp + 16]
%define LOCALS  20

        cld
        sub     esp, LOCALS
        mov     L_WORK, WORK
        lea     eax, [WORK + PROBE + 4]
        mov     L_ROW, eax
        mov     eax, [WORK + PROBE]
        mov     L_LEFT, eax
        mov     dword L_LAST, 0
        mov     L_EBP, ebp
next_row:
        cmp     dword L_LEFT, 0
        je      finished
        mov     edi, L_ROW
        mov     eax, [edi]
        mov     ebx, [edi + 4]
        mov     ecx, [edi + 8]
        mov     edx, [edi + 12]
        mov     esi, [edi + 16]
        test    esi, 1
        jz      .fix2
        add     ebx, L_WORK
.fix2:  test    esi, 2
        jz      .fix4
        add     ecx, L_WORK
.fix4:  test    esi, 4
        jz      .fix8
        add     edx, L_WORK
.fix8:  test    esi, 8
        jz      .call
        mov     ecx, L_LAST
.call:  push    edx
        push    ecx
        push    ebx                     ; EBX, ECX, EDX as passed; the locals 12 up
        mov     esi, SAVED_ESI
        mov     edi, SAVED_EDI
        call    ebp
        pushfd
        push    eax                     ; EAX, EFLAGS, EBX, ECX, EDX; the locals 20 up
        xor     eax, eax
        cmp     ebx, [esp + 8]
        jne     .changed
        cmp     ecx, [esp + 12]
        jne     .changed
        cmp     edx, [esp + 16]
        jne     .changed
        cmp     esi, SAVED_ESI
        jne     .changed
        cmp     edi, SAVED_EDI
        jne     .changed
        cmp     ebp, [esp + 20 + 16]
        jne     .changed
        inc     eax
.changed:
        mov     edi, [esp + 20 + 4]
        mov     [edi + 28], eax
        pop     eax
        mov     [edi + 20], eax
        pop     ecx
        mov     [edi + 24], ecx
        add     esp, 12
        mov     L_LAST, eax
        test    dword [edi + 16], 16
        jz      .next
        test    ecx, 1
        jnz     .next
        mov     byte [eax], 0xA5
.next:  add     dword L_ROW, ROW
        dec     dword L_LEFT
        jmp     next_row
finished:
        add     esp, LOCALS
        xor     eax, eax
        ret
