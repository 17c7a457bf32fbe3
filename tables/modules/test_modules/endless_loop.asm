; Test module: never returns. Enters as a scan module and as a repair routine alike.
        bits 32
        cld
        jmp     $
