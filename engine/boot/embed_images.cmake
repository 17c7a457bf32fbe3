# Writes the assembled boot sectors into a C++ source, in the order given.
#   cmake -DIMAGES="a.bin|b.bin|..." -DOUTPUT=boot_images_data.cpp -P embed_images.cmake
string(REPLACE "|" ";" images "${IMAGES}")
list(LENGTH images count)
set(body "")
foreach(image ${images})
  file(SIZE ${image} size)
  if(NOT size EQUAL 512)
    message(FATAL_ERROR "${image} is ${size} bytes, a boot sector is 512")
  endif()
  file(READ ${image} hex HEX)
  get_filename_component(name ${image} NAME_WE)
  string(APPEND body "    // ${name}\n    {\n")
  # 16 bytes a line.
  foreach(line RANGE 0 31)
    math(EXPR at "${line} * 32")
    string(SUBSTRING "${hex}" ${at} 32 chunk)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " chunk "${chunk}")
    string(STRIP "${chunk}" chunk)
    string(APPEND body "        ${chunk}\n")
  endforeach()
  string(APPEND body "    },\n")
endforeach()
file(WRITE ${OUTPUT}.tmp
"// Made by embed_images.cmake from the nasm sources in engine/boot; do not edit.
#include <cstdint>

namespace wd::engine {

extern const uint8_t kReferenceBootImageBytes[${count}][512];
const uint8_t kReferenceBootImageBytes[${count}][512] = {
${body}};

}  // namespace wd::engine
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
