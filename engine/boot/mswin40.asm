; Image 4: boot record of system "MSWIN4.0", with the extended parameter block:
; IO.SYS is looked for anywhere in the root directory, WINBOOT.SYS (the name IO.SYS
; has while an older system is kept beside it) when IO.SYS is missing; its first
; four sectors are read to 0070:0000 and started at 0070:0200. MSDOS.SYS is read
; later by IO.SYS itself, not by the boot record.
%define SYSTEM_NAME  'MSWIN4.0'
%define EXTENDED_BPB 1
%define LOAD_STYLE   STYLE_SEARCH
%define FIRST_FILE   'IO      SYS'
%define SECOND_FILE  'WINBOOT SYS'
%include "boot_record.inc"
