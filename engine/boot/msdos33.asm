; Image 2: boot record of system "MSDOS3.3": IO.SYS and MSDOS.SYS must be the first
; two root entries; all of IO.SYS is read to 0070:0000 and started there.
%define SYSTEM_NAME  'MSDOS3.3'
%define EXTENDED_BPB 0
%define LOAD_STYLE   STYLE_WHOLE_FILE
%define FIRST_FILE   'IO      SYS'
%define SECOND_FILE  'MSDOS   SYS'
%include "boot_record.inc"
