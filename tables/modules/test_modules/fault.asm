; Test module: misbehaves in the way its mode (EAX) names; mode 0 returns 0 cleanly.
        bits 32
%include "module.inc"

        cld
        cmp     eax, 1
        je      read_unmapped
        cmp     eax, 2
        je      write_trap_page
        cmp     eax, 3
        je      run_work_buffer
        cmp     eax, 4
        je      divide_by_zero
        cmp     eax, 5
        je      other_interrupt
        cmp     eax, 6
        je      invalid_opcode
        cmp     eax, 7
        je      halt
        cmp     eax, 8
        je      stack_overflow
        cmp     eax, 9
        je      return_elsewhere
        cmp     eax, 10
        je      past_work_buffer
        cmp     eax, 11
        je      trap_vector_elsewhere
        cmp     eax, 12
        je      endless
        cmp     eax, 13
        je      load_descriptor_table
        cmp     eax, 14
        je      write_own_code
        cmp     eax, 15
        je      descriptor_table_limit
        cmp     eax, 16
        je      write_untranslatable
        xor     eax, eax
        ret

read_unmapped:
        mov     eax, [0x40]
        ret
write_trap_page:
        mov     [ebp], al
        ret
run_work_buffer:
        jmp     esi
divide_by_zero:
        xor     ecx, ecx
        div     ecx
        ret
other_interrupt:
        int     0x21
        ret
invalid_opcode:
        ud2
halt:
        hlt
        ret
stack_overflow:
        call    stack_overflow
return_elsewhere:
        push    0x12345678
        ret
past_work_buffer:                       ; the first byte after the buffer's last page
        mov     byte [esi + (WORK_SIZE + 4095) / 4096 * 4096], 1
        ret
trap_vector_elsewhere:
        int     0x80
        ret
endless:
        jmp     $

; Loads a descriptor table of its own and returns as if nothing happened: the next call
; must not inherit it (mode 15 answers the limit of the table it finds).
load_descriptor_table:
        sub     esp, 8
        mov     word [esp + 2], 15
        mov     dword [esp + 4], 0x40000000
        lgdt    [esp + 2]
        add     esp, 8
        xor     eax, eax
        ret
descriptor_table_limit:
        sub     esp, 8
        sgdt    [esp + 2]
        movzx   eax, word [esp + 2]
        add     esp, 8
        ret

; Changes an instruction of its own before it runs.
write_own_code:
        mov     byte [ecx + patched - $$ + 1], 7
patched:
        mov     eax, 1
        ret

; Writes bytes into its own code that the sandbox must not translate (FF DD: a far call
; through a register).
write_untranslatable:
        mov     ax, 0xDDFE              ; not FF DD itself, which would stop the module
        inc     ax                      ; before it ran
        mov     [ecx + scratch - $$], ax
        xor     eax, eax
        ret
scratch:
        dd      0
