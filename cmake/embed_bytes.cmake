# Turns a binary file into a C++ source with its bytes as an array, run at build time:
#   cmake -DINPUT=file.bin -DOUTPUT=file.cpp -DSYMBOL=name -P embed_bytes.cmake
# The source defines `const uint8_t NAME[]` and `const uint32_t NAME_size`.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
set(lines "")
set(at 0)
while(at LESS hex_length)
  string(SUBSTRING "${hex}" ${at} 32 chunk)  # sixteen bytes a line
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," chunk "${chunk}")
  string(APPEND lines "    ${chunk}\n")
  math(EXPR at "${at} + 32")
endwhile()
file(WRITE ${OUTPUT}
  "// Generated at build time from ${INPUT}; do not edit.\n"
  "#include <cstdint>\n\n"
  "extern const uint8_t ${SYMBOL}[];\n"
  "extern const uint32_t ${SYMBOL}_size;\n\n"
  "const uint8_t ${SYMBOL}[] = {\n${lines}};\n"
  "const uint32_t ${SYMBOL}_size = ${size};\n")
