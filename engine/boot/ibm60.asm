; Image 1: boot record of system "IBM  6.0", with the extended parameter block:
; IBMBIO.COM and IBMDOS.COM must be the first two root entries; the first three
; sectors of IBMBIO.COM are read to 0070:0000 and started there.
%define SYSTEM_NAME  'IBM  6.0'
%define EXTENDED_BPB 1
%define LOAD_STYLE   STYLE_FIRST_SECTORS
%define FIRST_FILE   'IBMBIO  COM'
%define SECOND_FILE  'IBMDOS  COM'
%include "boot_record.inc"
