; Test module: a repair routine of 2,049 bytes, one more than the routine buffer holds.
        bits 32
        cld
        times 2047 nop
        ret
