# Test registration. Discovery runs at test time (under Wine for the Windows build).
include(GoogleTest)

set(_malvora_test_props TIMEOUT 300)
# The fake URL opener (tests/fake_opener) first on PATH: Google sign-in tests open the
# authorization page with it, on Linux directly and under Wine through its browser bridge.
list(APPEND _malvora_test_props ENVIRONMENT_MODIFICATION "PATH=path_list_prepend:${CMAKE_BINARY_DIR}/fake-opener")
if(WIN32)
  add_test(NAME wine_prefix COMMAND ${CMAKE_SOURCE_DIR}/cmake/wine-run --init ${CMAKE_BINARY_DIR})
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  list(APPEND _malvora_test_props FIXTURES_REQUIRED wine)
endif()

# Tests whose name holds "Gui" show a window or a message box: they run under a display.
# Those whose name holds "Slow" take seconds by design (the label lets a quick run skip them).
gtest_discover_tests(malvora_tests
  TEST_FILTER "-*Gui*:*Slow*"
  DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES ${_malvora_test_props})
gtest_discover_tests(malvora_tests
  TEST_FILTER "*Gui*-*Slow*"
  TEST_SUFFIX ".gui"
  DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES ${_malvora_test_props} LABELS gui)
gtest_discover_tests(malvora_tests
  TEST_FILTER "*Slow*"
  TEST_SUFFIX ".slow"
  TEST_LIST malvora_slow_tests
  DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES ${_malvora_test_props})
# A list does not pass whole through PROPERTIES (LABELS "gui;slow" arrives as LABELS gui, and
# "slow" is lost), so the slow tests get their labels once CTest has found them.
file(WRITE ${CMAKE_BINARY_DIR}/slow_test_labels.cmake
  "# Written by cmake/testing.cmake.\n"
  "if(malvora_slow_tests)\n"
  "  set_tests_properties(\${malvora_slow_tests} PROPERTIES LABELS \"gui;slow\")\n"
  "endif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/slow_test_labels.cmake)

# What `ctest -LE slow` leaves out and `ctest -L gui` runs, read from CTest's own choice.
add_test(NAME TestLabels
         COMMAND ${CMAKE_COMMAND} -DCTEST=${CMAKE_CTEST_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
                 -P ${CMAKE_SOURCE_DIR}/cmake/test_labels_test.cmake)
set_tests_properties(TestLabels PROPERTIES ${_malvora_test_props})

# The time the build stamps into its outputs, in each kind of tree a maker builds from.
add_test(NAME TimeOfTheBuild COMMAND ${CMAKE_SOURCE_DIR}/cmake/source_date_test.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(TimeOfTheBuild PROPERTIES TIMEOUT 120)

# Scripts that read the pixels of a window Wine draws refuse to run without Wine's own fonts.
if(WIN32)
  add_test(NAME ScreenshotsNeedWineFonts
           COMMAND ${CMAKE_SOURCE_DIR}/tests/wine_fonts_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  set_tests_properties(ScreenshotsNeedWineFonts PROPERTIES TIMEOUT 400 SKIP_RETURN_CODE 77)
endif()

# Tests that read Wine's debug trace of the processes they start (see tests/with_wine_trace.sh).
if(WIN32)
  add_test(NAME LauncherTraced.LetsTheEngineComeToTheFront.wine_trace
           COMMAND ${CMAKE_SOURCE_DIR}/tests/with_wine_trace.sh $<TARGET_FILE:malvora_tests>
                   --gtest_filter=LauncherTraced.LetsTheEngineComeToTheFront)
  set_tests_properties(LauncherTraced.LetsTheEngineComeToTheFront.wine_trace PROPERTIES ${_malvora_test_props})
endif()

# Two sessions on one profile, stood in for by two Wine prefixes of the test's own that share
# the profile folder (see launcher/two_sessions_test.sh); it shows a message box, so "gui".
if(WIN32)
  add_test(NAME SingleInstanceTwoSessionsGui.SecondSessionStartsNoEngineAndSaysSo
           COMMAND ${CMAKE_SOURCE_DIR}/launcher/two_sessions_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(SingleInstanceTwoSessionsGui.SecondSessionStartsNoEngineAndSaysSo
                       PROPERTIES ${_malvora_test_props} LABELS gui)
endif()
