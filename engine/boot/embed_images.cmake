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
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n        " bytes "${bytes}")
  get_filename_component(name ${image} NAME_WE)
  string(APPEND body "    // ${name}\n    {\n        ${bytes}},\n")
endforeach()
string(REGEX REPLACE "\n        }" "\n    }" body "${body}")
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
