# Each folder of the product is a room: a library of its own that names the rooms it uses, from
# base up through platform to the subsystems and the launcher. IncludesKeepToTheRooms (below)
# reads every #include of a room's files against those names, so an include of a room that is
# not named fails the tests, and a cycle cannot form unnoticed.
#
# malvora_room(NAME [SOURCES files...] [USES rooms...] [TEST_USES rooms...])
#   makes malvora_NAME from the folder NAME's SOURCES (an interface library without sources).
#   USES are the rooms its files include; TEST_USES the further rooms its tests (*_test.cpp)
#   include, besides the test support of tests/, which every test may use.
add_library(malvora_core INTERFACE)

function(malvora_room name)
  cmake_parse_arguments(PARSE_ARGV 1 room "" "" "SOURCES;USES;TEST_USES")
  if(room_SOURCES)
    add_library(malvora_${name} STATIC ${room_SOURCES})
    set(_scope PUBLIC)
  else()
    add_library(malvora_${name} INTERFACE)
    set(_scope INTERFACE)
  endif()
  target_include_directories(malvora_${name} ${_scope} ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  foreach(_used IN LISTS room_USES)
    # A room uses only rooms made before it, so that no cycle can form.
    if(NOT TARGET malvora_${_used})
      message(FATAL_ERROR "the room ${name} uses ${_used}, which is not made before it: "
                          "the rooms are made from the bottom up (CMakeLists.txt)")
    endif()
    target_link_libraries(malvora_${name} ${_scope} malvora_${_used})
  endforeach()
  # The test binary, the fakes, the benchmarks and the fuzzers see every room.
  target_link_libraries(malvora_core INTERFACE malvora_${name})
  string(REPLACE ";" "," _uses "${room_USES}")
  string(REPLACE ";" "," _test_uses "${room_TEST_USES}")
  set_property(GLOBAL APPEND PROPERTY MALVORA_ROOMS "${name}=${_uses}=${_test_uses}")
endfunction()

# Called once every room is made: writes the rooms and what each uses for the include check,
# and registers the check and the check's own test.
function(malvora_check_rooms)
  get_property(_rooms GLOBAL PROPERTY MALVORA_ROOMS)
  string(REPLACE ";" "\n" _text "${_rooms}")
  file(WRITE ${CMAKE_BINARY_DIR}/rooms.txt "${_text}\n")
  add_test(NAME IncludesKeepToTheRooms
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DROOMS=${CMAKE_BINARY_DIR}/rooms.txt
                   -P ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake)
  set_tests_properties(IncludesKeepToTheRooms PROPERTIES TIMEOUT 120)
  # The check itself, on a small tree: a room that includes one it does not use, and a
  # product file that includes the test support, are both named.
  set(_tree ${CMAKE_BINARY_DIR}/rooms_check_fixture)
  file(WRITE ${_tree}/rooms.txt "low==\nhigh=low=\n")
  file(WRITE ${_tree}/low/a.h "#pragma once\n#include \"high/b.h\"\n")
  file(WRITE ${_tree}/high/b.h "#pragma once\n#include \"low/a.h\"\n#include \"tests/e2e.h\"\n")
  file(WRITE ${_tree}/high/b_test.cpp "#include \"high/b.h\"\n#include \"tests/e2e.h\"\n")
  file(WRITE ${_tree}/tests/e2e.h "#pragma once\n")
  add_test(NAME IncludesKeepToTheRooms.CatchesWrongIncludes
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${_tree} -DROOMS=${_tree}/rooms.txt
                   -P ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake)
  set_tests_properties(IncludesKeepToTheRooms.CatchesWrongIncludes PROPERTIES TIMEOUT 60
    PASS_REGULAR_EXPRESSION "low/a.h:2 includes high/b.h, but low uses no room.*high/b.h:3 includes tests/e2e.h, but high uses low only")
endfunction()
