# Writes OUTPUT, a C++ source whose function FUNCTION (qualified name, declared in HEADER)
# returns the bytes of INPUT as a std::string_view.
file(READ ${INPUT} _hex HEX)
string(LENGTH "${_hex}" _len)
math(EXPR _size "${_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _bytes "${_hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){32})" "\\1\n" _bytes "${_bytes}")
get_filename_component(_name ${INPUT} NAME)
file(WRITE ${OUTPUT} "// Generated from ${_name} at build time.\n#include \"${HEADER}\"\n\nnamespace {\nconstexpr char kBytes[${_size} + 1] = {\n${_bytes}0};\n}\n\nstd::string_view ${FUNCTION}() { return std::string_view(kBytes, ${_size}); }\n")
