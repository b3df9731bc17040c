# libsodium (static), nlohmann/json (headers), GoogleTest (from Debian's source tree).
find_package(Threads REQUIRED)

if(WIN32)
  set(MALVORA_SODIUM_WIN_PREFIX "/var/cache/malvora/libsodium-win64-r2" CACHE PATH
      "Where scripts/setup installed libsodium built for x86_64-w64-mingw32")
  # Build folders configured before kept the earlier cache, whose objects carry the random
  # path of its build: they move to the current one.
  if(MALVORA_SODIUM_WIN_PREFIX STREQUAL "/var/cache/malvora/libsodium-win64")
    set(MALVORA_SODIUM_WIN_PREFIX "/var/cache/malvora/libsodium-win64-r2" CACHE PATH
        "Where scripts/setup installed libsodium built for x86_64-w64-mingw32" FORCE)
  endif()
  set(_sodium_include ${MALVORA_SODIUM_WIN_PREFIX}/include)
  set(_sodium_lib ${MALVORA_SODIUM_WIN_PREFIX}/lib/libsodium.a)
else()
  find_path(_sodium_include sodium.h REQUIRED)
  find_library(_sodium_lib NAMES libsodium.a REQUIRED)
endif()
if(NOT EXISTS ${_sodium_lib})
  message(FATAL_ERROR "libsodium not found at ${_sodium_lib}: run scripts/setup")
endif()
add_library(malvora_sodium INTERFACE)
target_include_directories(malvora_sodium SYSTEM INTERFACE ${_sodium_include})
target_link_libraries(malvora_sodium INTERFACE ${_sodium_lib})
target_compile_definitions(malvora_sodium INTERFACE SODIUM_STATIC)
add_library(malvora::sodium ALIAS malvora_sodium)

# nlohmann/json is header-only; the cross build sees it through a folder of its own so that
# the host's other headers stay out of the Windows include path.
find_path(_json_root nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(_json_include ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${_json_include})
file(CREATE_LINK ${_json_root}/nlohmann ${_json_include}/nlohmann SYMBOLIC)
add_library(malvora_json INTERFACE)
target_include_directories(malvora_json SYSTEM INTERFACE ${_json_include})
add_library(malvora::json ALIAS malvora_json)

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
if(NOT TARGET GTest::gtest_main)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()
