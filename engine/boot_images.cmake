# The six reference boot sectors the engine writes when it cleans a diskette: nasm
# assembles each from engine/boot at build time and embed_images.cmake turns them
# into a C++ array, so the engine library only links wd_boot_images.
find_program(WD_NASM nasm REQUIRED)

set(wd_boot_src ${CMAKE_CURRENT_SOURCE_DIR}/boot)
set(wd_boot_out ${CMAKE_CURRENT_BINARY_DIR}/boot)
file(MAKE_DIRECTORY ${wd_boot_out})

# In image order: 0 to 4 the systems' boot records, 5 our own sector.
set(wd_boot_names ibm33 ibm60 msdos33 msdos50 mswin40 nonbootable)
set(wd_boot_bins)
foreach(name ${wd_boot_names})
  add_custom_command(OUTPUT ${wd_boot_out}/${name}.bin
    COMMAND ${WD_NASM} -f bin -I ${wd_boot_src}/ -o ${wd_boot_out}/${name}.bin
            ${wd_boot_src}/${name}.asm
    DEPENDS ${wd_boot_src}/${name}.asm ${wd_boot_src}/boot_record.inc
    COMMENT "Assembling boot sector ${name}"
    VERBATIM)
  list(APPEND wd_boot_bins ${wd_boot_out}/${name}.bin)
endforeach()

string(REPLACE ";" "|" wd_boot_images_arg "${wd_boot_bins}")
add_custom_command(OUTPUT ${wd_boot_out}/boot_images_data.cpp
  COMMAND ${CMAKE_COMMAND} -DIMAGES=${wd_boot_images_arg}
          -DOUTPUT=${wd_boot_out}/boot_images_data.cpp -P ${wd_boot_src}/embed_images.cmake
  DEPENDS ${wd_boot_bins} ${wd_boot_src}/embed_images.cmake
  COMMENT "Embedding the reference boot sectors"
  VERBATIM)

add_library(wd_boot_images STATIC boot/boot_images.cpp ${wd_boot_out}/boot_images_data.cpp)
target_include_directories(wd_boot_images PUBLIC ${wd_boot_src})
target_compile_options(wd_boot_images PRIVATE ${WD_WARNINGS})

if(WD_TESTS)
  pkg_check_modules(WD_BOOT_UNICORN REQUIRED IMPORTED_TARGET unicorn)
  find_program(WD_MKFS_FAT mkfs.fat PATHS /usr/sbin /sbin)
  find_program(WD_MCOPY mcopy)
  wd_gtest(NAME boot_images_tests
    SOURCES tests/boot_images_test.cpp tests/boot_images_bios.cpp
            tests/boot_images_diskette.cpp
    LIBS wd_boot_images PkgConfig::WD_BOOT_UNICORN
    LABELS engine
    ENV "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/tests/boot_images_lsan.supp"
    DEFINITIONS WD_MKFS_FAT="${WD_MKFS_FAT}" WD_MCOPY="${WD_MCOPY}")
endif()
