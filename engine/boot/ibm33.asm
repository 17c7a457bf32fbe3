; Image 0: boot record of system "IBM  3.3": IBMBIO.COM and IBMDOS.COM must be the
; first two root entries; all of IBMBIO.COM is read to 0070:0000 and started there.
%define SYSTEM_NAME  'IBM  3.3'
%define EXTENDED_BPB 0
%define LOAD_STYLE   STYLE_WHOLE_FILE
%define FIRST_FILE   'IBMBIO  COM'
%define SECOND_FILE  'IBMDOS  COM'
%include "boot_record.inc"
