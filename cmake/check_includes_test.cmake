# The include check on a small tree of two rooms, low (using none) and high (using low), with
# an include of each form: each wrong one must be named, exactly once, and nothing else.
#   cmake -DCHECK=<check_includes.cmake> -DTREE=<scratch folder> -P check_includes_test.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT CHECK OR NOT TREE)
  message(FATAL_ERROR "usage: cmake -DCHECK=<check_includes.cmake> -DTREE=<scratch folder> -P check_includes_test.cmake")
endif()
file(REMOVE_RECURSE ${TREE})
set(_source ${TREE}/source)
set(_generated ${TREE}/generated)

# put(PATH TEXT...): writes the lines TEXT to the tree's PATH.
function(put path)
  string(JOIN "\n" _text ${ARGN})
  file(WRITE ${_source}/${path} "${_text}\n")
endfunction()

put(high/b.h "#pragma once" "#include \"low/a.h\"" "#include \"tests/e2e.h\"")
put(high/b_test.cpp "#include \"high/b.h\"" "#include \"tests/e2e.h\"")
put(high/c.cpp "#include \"b.h\"" "#include <vector>" "#include <sys/stat.h>")
put(tests/e2e.h "#pragma once")
put(low/a.h "#pragma once" "#include \"high/b.h\"")
put(low/angled.cpp "#include <vector>" "#include <high/b.h>")
put(low/climbs.cpp "#include \"../high/b.h\"")
put(low/climbs_inside.cpp "#include \"low/../high/b.h\"")
put(low/table.inc "// one row per case" "#include \"high/b.h\"")
put(low/nested/deep.h "#pragma once" "  #  include   \"high/b.h\"")
put(low/computed.cpp "#define HEADER \"high/b.h\"" "#include HEADER")
put(low/rows.cpp "#include \"low/rows.tbl\"")
put(low/rows.tbl "#include \"high/b.h\"")
put(low/settings.cpp "#include \"config/settings.h\"")
put(config/settings.h "#pragma once")
# Beside the file first: low/high/b.h is low's own, and "missing.h" is nobody's.
put(low/beside.cpp "#include \"high/b.h\"" "#include \"missing.h\"")
put(low/beside/high/b.h "#pragma once")
# A file the build makes, outside the tree, which low's library compiles.
file(WRITE ${_generated}/made.cpp "#include \"high/b.h\"\n")
file(WRITE ${_source}/rooms.txt "low===${_generated}/made.cpp\nhigh=low==\n")
# beside.cpp's include is found beside it only when it is in low/beside/.
file(RENAME ${_source}/low/beside.cpp ${_source}/low/beside/beside.cpp)

set(_expected
  "low/a.h:2 includes high/b.h, but low uses no room"
  "low/angled.cpp:2 includes high/b.h, but low uses no room"
  "low/climbs.cpp:1 includes ../high/b.h: an include never climbs with .."
  "low/climbs_inside.cpp:1 includes low/../high/b.h: an include never climbs with .."
  "low/computed.cpp:2 has '#include HEADER', an include whose file cannot be read from it"
  "low/nested/deep.h:2 includes high/b.h, but low uses no room"
  "low/rows.tbl:1 includes high/b.h, but low uses no room"
  "low/settings.cpp:1 includes config/settings.h, which is in no room"
  "low/table.inc:2 includes high/b.h, but low uses no room"
  "${_generated}/made.cpp:1 includes high/b.h, but low uses no room"
  "high/b.h:3 includes tests/e2e.h, but high uses low only"
  "config/ holds C++ files but is no room")

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${_source} -DROOMS=${_source}/rooms.txt -P ${CHECK}
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(_rc EQUAL 0)
  message(FATAL_ERROR "the check passed a tree of wrong includes:\n${_out}${_err}")
endif()
# The faults the check named, one a line (CMake indents its message's lines by two spaces).
string(REGEX MATCHALL "\n    [^\n]+" _named "${_err}")
list(TRANSFORM _named STRIP)
set(_problems "")
foreach(_line IN LISTS _expected)
  list(FIND _named "${_line}" _at)
  if(_at EQUAL -1)
    string(APPEND _problems "  not named: ${_line}\n")
  endif()
endforeach()
foreach(_line IN LISTS _named)
  list(FIND _expected "${_line}" _at)
  if(_at EQUAL -1)
    string(APPEND _problems "  named but not wrong: ${_line}\n")
  endif()
endforeach()
if(_problems)
  message(FATAL_ERROR "the include check read the tree wrong:\n${_problems}its output:\n${_err}")
endif()
list(LENGTH _expected _n)
message(STATUS "each of the ${_n} wrong includes named, nothing else")
