# The one time that every time stamp the build writes carries (the programs' PE headers, the
# signatures' signing time, the file times inside the setup program), so that two builds of
# one commit give the same bytes: SOURCE_DATE_EPOCH when it is set, else the time of the
# commit the tree was checked out from, else the time `git archive` wrote into
# cmake/commit_time.txt (a tree without git). Sets MALVORA_SOURCE_DATE_EPOCH (seconds since 1970).
set(_commit_time_file ${CMAKE_CURRENT_LIST_DIR}/commit_time.txt)

# The commit's time is read here, at configure time, so a commit, checkout or reset made since
# must configure again before the next build. Git's own files tell: HEAD, the branch it names
# (a loose file, or packed-refs once packed) and HEAD's log, which every move appends to. In a
# worktree HEAD and its log are the worktree's own and the branches the repository's;
# `git rev-parse --git-path` says where each one is.
# A branch that is packed has no loose file, and without a reflog nothing else changes when a
# commit writes one: so the branch's nearest existing folder is watched instead (a new file
# in it changes its time). Of the others only files that exist are named: HEAD always does,
# and a missing packed-refs or log would have the build configure every time.
function(_malvora_configure_again_when_head_moves)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} symbolic-ref -q HEAD
                  OUTPUT_VARIABLE _branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(_names HEAD logs/HEAD packed-refs ${_branch})
  set(_args)
  foreach(_name IN LISTS _names)
    list(APPEND _args --git-path ${_name})
  endforeach()
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} rev-parse --path-format=absolute ${_args}
                  OUTPUT_VARIABLE _paths OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc ERROR_QUIET)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "git cannot say where this checkout's HEAD is kept (git rev-parse exit ${_rc})")
  endif()
  string(REPLACE "\n" ";" _paths "${_paths}")
  if(_branch)
    list(POP_BACK _paths _branch_path)
  endif()
  foreach(_path IN LISTS _paths)
    if(EXISTS ${_path})
      set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_path})
    endif()
  endforeach()
  if(_branch)
    set(_watched ${_branch_path})
    while(_watched AND NOT EXISTS ${_watched})
      get_filename_component(_watched ${_watched} DIRECTORY)
    endwhile()
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_watched})
  endif()
endfunction()

if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(MALVORA_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  set(_source_date_from "SOURCE_DATE_EPOCH")
  if(NOT MALVORA_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH must be whole seconds since 1970, not '${MALVORA_SOURCE_DATE_EPOCH}'")
  endif()
else()
  set(MALVORA_SOURCE_DATE_EPOCH "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    # Only this tree's own repository: a tree unpacked inside another one is not its commit.
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} rev-parse --show-toplevel
                    OUTPUT_VARIABLE _top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc ERROR_QUIET)
    if(_rc EQUAL 0 AND _top)
      file(REAL_PATH ${_top} _top)
      file(REAL_PATH ${CMAKE_SOURCE_DIR} _source)
    endif()
    if(_rc EQUAL 0 AND _top STREQUAL _source)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
                      OUTPUT_VARIABLE _time OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc ERROR_QUIET)
      if(_rc EQUAL 0 AND _time MATCHES "^[0-9]+$")
        set(MALVORA_SOURCE_DATE_EPOCH ${_time})
        set(_source_date_from "the commit's time")
        _malvora_configure_again_when_head_moves()
      endif()
    endif()
  endif()
  if(MALVORA_SOURCE_DATE_EPOCH STREQUAL "" AND EXISTS ${_commit_time_file})
    # .gitattributes has git archive replace the placeholder with the commit's time.
    file(STRINGS ${_commit_time_file} _time REGEX "^[0-9]+$" LIMIT_COUNT 1)
    if(_time)
      set(MALVORA_SOURCE_DATE_EPOCH ${_time})
      set(_source_date_from "cmake/commit_time.txt")
    endif()
  endif()
  if(MALVORA_SOURCE_DATE_EPOCH STREQUAL "")
    message(FATAL_ERROR "No time for the build's time stamps: this tree is neither a git checkout "
                        "nor made by git archive. Set SOURCE_DATE_EPOCH (seconds since 1970).")
  endif()
endif()
message(STATUS "Time stamps of the build: ${MALVORA_SOURCE_DATE_EPOCH} (from ${_source_date_from})")
