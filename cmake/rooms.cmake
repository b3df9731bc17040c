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
  # Each line gets the files the room's library compiles, wherever they are.
  set(_text "")
  foreach(_line IN LISTS _rooms)
    string(REGEX MATCH "^[a-z_]+" _name "${_line}")
    get_target_property(_sources malvora_${_name} SOURCES)
    get_target_property(_folder malvora_${_name} SOURCE_DIR)
    set(_files "")
    foreach(_source IN LISTS _sources)
      if(_source AND NOT _source MATCHES "\\$<")
        get_filename_component(_source ${_source} ABSOLUTE BASE_DIR ${_folder})
        list(APPEND _files ${_source})
      endif()
    endforeach()
    string(REPLACE ";" "," _files "${_files}")
    string(APPEND _text "${_line}=${_files}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/rooms.txt "${_text}")
  add_test(NAME IncludesKeepToTheRooms
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DROOMS=${CMAKE_BINARY_DIR}/rooms.txt
                   -P ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake)
  set_tests_properties(IncludesKeepToTheRooms PROPERTIES TIMEOUT 120)
  # The check itself, on a small tree with an include of every form (cmake/check_includes_test.cmake).
  add_test(NAME IncludesKeepToTheRooms.CatchesWrongIncludes
           COMMAND ${CMAKE_COMMAND} -DCHECK=${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake
                   -DTREE=${CMAKE_BINARY_DIR}/rooms_check_fixture
                   -P ${CMAKE_SOURCE_DIR}/cmake/check_includes_test.cmake)
  set_tests_properties(IncludesKeepToTheRooms.CatchesWrongIncludes PROPERTIES TIMEOUT 60)
endfunction()
