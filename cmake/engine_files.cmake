# The files of a correct installation that the launcher checks with --verify, in the order
# of its manifest: paths relative to the installation directory, '/' as separator. The
# engine program carries the platform's executable suffix (MALVORA_EXE_SUFFIX); every other
# name is the same on both platforms.
set(_malvora_locales
  af am ar bg bn ca cs da de el en-GB en-US es-419 es et fa fi fil fr gu he hi hr hu id it ja
  kn ko lt lv ml mr ms nb nl pl pt-BR pt-PT ro ru sk sl sr sv sw ta te th tr uk ur vi zh-CN zh-TW)

set(MALVORA_ENGINE_PROGRAM_NAME "MalvoraWeb${MALVORA_EXE_SUFFIX}")

set(MALVORA_INSTALLATION_FILES canal.txt eco.json hosts.txt)
set(MALVORA_ENGINE_FILES
  CREDITS.html MalvoraWeb.dll ${MALVORA_ENGINE_PROGRAM_NAME} LICENSE.txt chrome_100_percent.pak
  chrome_200_percent.pak chrome_elf.dll d3dcompiler_47.dll dxcompiler.dll icudtl.dat libcef.dll)
foreach(_locale IN LISTS _malvora_locales)
  list(APPEND MALVORA_ENGINE_FILES
    locales/${_locale}.pak locales/${_locale}_FEMININE.pak locales/${_locale}_MASCULINE.pak
    locales/${_locale}_NEUTER.pak)
endforeach()
list(APPEND MALVORA_ENGINE_FILES
  resources.pak v8_context_snapshot.bin vk_swiftshader.dll vk_swiftshader_icd.json vulkan-1.dll)
