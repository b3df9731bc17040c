# Writes a C++ source holding the bytes of INPUT as the body of malvora::builtin_page().
file(READ ${INPUT} _hex HEX)
string(LENGTH "${_hex}" _len)
math(EXPR _size "${_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _bytes "${_hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){32})" "\\1\n" _bytes "${_bytes}")
file(WRITE ${OUTPUT} "// Generated from home_page/home.html at build time.\n#include \"home_page/builtin_page.h\"\n\nnamespace malvora {\nnamespace {\nconstexpr char kPage[${_size} + 1] = {\n${_bytes}0};\n}\n\nstd::string_view builtin_page() { return std::string_view(kPage, ${_size}); }\n\n}  // namespace malvora\n")
