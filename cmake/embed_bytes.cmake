# Writes a C++ source that defines a byte array holding a file: cmake -DIN=<file> -DOUT=<source>
# -DNAME=<symbol> -DSIZE=<expected byte count> -P embed_bytes.cmake. A file of another size fails
# the build rather than building in a wrong table.
file(READ ${IN} hex HEX)
get_filename_component(in_name ${IN} NAME)
string(LENGTH "${hex}" digits)
math(EXPR bytes "${digits} / 2")
if(NOT bytes EQUAL SIZE)
  message(FATAL_ERROR "${IN} holds ${bytes} bytes, not ${SIZE}")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" body "${body}")
file(WRITE ${OUT}.tmp "// Made by cmake/embed_bytes.cmake from ${in_name}; do not edit.\n#include <cstdint>\nnamespace vrn {\nextern const std::uint8_t ${NAME}[${SIZE}];\nconst std::uint8_t ${NAME}[${SIZE}] = {\n${body}\n};\n}  // namespace vrn\n")
file(RENAME ${OUT}.tmp ${OUT})
