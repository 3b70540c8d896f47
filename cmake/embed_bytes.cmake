# cmake -DINPUT=<file> -DOUTPUT=<file> -P embed_bytes.cmake
# Writes the bytes of INPUT as a comma-separated list of hexadecimal byte literals, for an
# initialiser: `constexpr unsigned char bytes[] = {
# #include "name.inc"
# };`
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "${bytes}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
