# Writes a C++ file that holds a file's bytes as a read-only array:
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -P embed_file.cmake
# gives `extern const unsigned char <name>[]` and `extern const size_t <name>Size`.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" length)
math(EXPR bytes "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
file(WRITE ${OUTPUT} "// Made at build time from ${INPUT}.\n#include <cstddef>\nextern const unsigned char ${SYMBOL}[${bytes}] = {\n${body}};\nextern const size_t ${SYMBOL}Size = ${bytes};\n")
