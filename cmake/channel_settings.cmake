# Checks the update channel's build settings and writes them into a header for the launcher.
if(NOT MALVORA_CHANNEL_PUBLIC_KEY MATCHES "^[0-9A-Fa-f]+$")
  message(FATAL_ERROR "MALVORA_CHANNEL_PUBLIC_KEY must be 64 hexadecimal digits (an Ed25519 "
                      "public key); got \"${MALVORA_CHANNEL_PUBLIC_KEY}\"")
endif()
string(LENGTH "${MALVORA_CHANNEL_PUBLIC_KEY}" _key_length)
if(NOT _key_length EQUAL 64)
  message(FATAL_ERROR "MALVORA_CHANNEL_PUBLIC_KEY must be 64 hexadecimal digits (an Ed25519 "
                      "public key); got ${_key_length} digits")
endif()
if(NOT MALVORA_CHANNEL_URL MATCHES "^https://[^ \t\r\n\"]+$")
  message(FATAL_ERROR "MALVORA_CHANNEL_URL must be an https:// address without white space; got "
                      "\"${MALVORA_CHANNEL_URL}\"")
endif()

string(TOLOWER "${MALVORA_CHANNEL_PUBLIC_KEY}" _key)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _key_bytes "${_key}")
# The address goes into a C++ raw string; a delimiter no address can contain closes it.
configure_file(${CMAKE_CURRENT_LIST_DIR}/channel_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/updates/channel_settings.h @ONLY)
