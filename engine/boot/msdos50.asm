; Image 3: boot record of system "MSDOS5.0", with the extended parameter block:
; IO.SYS and MSDOS.SYS must be the first two root entries; the first three sectors
; of IO.SYS are read to 0070:0000 and started there.
%define SYSTEM_NAME  'MSDOS5.0'
%define EXTENDED_BPB 1
%define LOAD_STYLE   STYLE_FIRST_SECTORS
%define FIRST_FILE   'IO      SYS'
%define SECOND_FILE  'MSDOS   SYS'
%include "boot_record.inc"
