# Build step: lays out the files that --verify checks in the staging tree TREE (the tree that
# `cmake --install` copies) and writes OUTPUT, a C++ source holding the manifest of their
# SHA-256 digests and their sizes, so that both are always those of the files installed.
#   TREE            staging tree (the installation directory's checked files)
#   ENGINE_DIR      folder of the engine's distribution; empty: a stand-in engine tree
#   ENGINE_PROGRAM  the stand-in engine program (used when ENGINE_DIR is empty)
#   CANAL ECO HOSTS the three files of the installation directory
#   EXE_SUFFIX      the platform's executable suffix
#   OUTPUT          the generated source
include(${CMAKE_CURRENT_LIST_DIR}/engine_files.cmake)

function(_stage source destination)
  get_filename_component(_dir ${destination} DIRECTORY)
  file(MAKE_DIRECTORY ${_dir})
  file(COPY_FILE ${source} ${destination} ONLY_IF_DIFFERENT)
endfunction()

# A small file standing in for one of the engine's own files; rewritten only when it changes.
function(_stand_in name destination)
  set(_text "Stand-in for chromium/${name}: this development installation carries no browser engine.\n")
  if(EXISTS ${destination})
    file(READ ${destination} _old)
    if(_old STREQUAL _text)
      return()
    endif()
  endif()
  file(WRITE ${destination} "${_text}")
endfunction()

_stage(${CANAL} ${TREE}/canal.txt)
_stage(${ECO} ${TREE}/eco.json)
_stage(${HOSTS} ${TREE}/hosts.txt)
foreach(_name IN LISTS MALVORA_ENGINE_FILES)
  set(_destination ${TREE}/chromium/${_name})
  if(ENGINE_DIR)
    if(NOT EXISTS ${ENGINE_DIR}/${_name})
      message(FATAL_ERROR "The engine's distribution ${ENGINE_DIR} has no ${_name}")
    endif()
    _stage(${ENGINE_DIR}/${_name} ${_destination})
  elseif(_name STREQUAL MALVORA_ENGINE_PROGRAM_NAME)
    _stage(${ENGINE_PROGRAM} ${_destination})
  else()
    get_filename_component(_dir ${_destination} DIRECTORY)
    file(MAKE_DIRECTORY ${_dir})
    _stand_in(${_name} ${_destination})
  endif()
endforeach()

# The manifest's lines, and beside them each file's size in the same order, so that the check
# never reads more of a file than one byte past the size it was built with.
set(_manifest "")
set(_sizes "")
set(_paths ${MALVORA_INSTALLATION_FILES})
foreach(_name IN LISTS MALVORA_ENGINE_FILES)
  list(APPEND _paths chromium/${_name})
endforeach()
foreach(_path IN LISTS _paths)
  file(SHA256 ${TREE}/${_path} _digest)
  file(SIZE ${TREE}/${_path} _size)
  string(APPEND _manifest "${_digest} ${_path}\n")
  string(APPEND _sizes "        ${_size},\n")
endforeach()

file(WRITE ${OUTPUT}.new "// Generated at build time from the installed files' digests.
#include \"integrity/manifest.h\"

namespace malvora {

std::string_view integrity_manifest() {
    static constexpr char kManifest[] = R\"manifest(${_manifest})manifest\";
    return std::string_view(kManifest, sizeof kManifest - 1);
}

std::span<const std::uint64_t> integrity_file_sizes() {
    static constexpr std::uint64_t kSizes[] = {
${_sizes}    };
    return kSizes;
}

}  // namespace malvora
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
