# The Windows build's tests, run under Wine by ctest: the unit tests that are not POSIX-only
# plus the Windows ones here, and end-to-end runs of tarnwick.exe against the fake service of
# the Linux build (TARNWICK_LINUX_BUILD, built by `make build`), which runs natively.

file(GLOB WINDOWS_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/unit/*_test.cc)
target_sources(unit_tests PRIVATE ${WINDOWS_UNIT_TESTS})

# Helper programs: a child for the process runner's tests, a token sealer, a root store editor
# and a parent in the console for the end-to-end tests, and ffmpeg.exe, which runs Linux
# ffmpeg, in a folder alone.
set(TEST_HELPERS probe_child seal_token root_store console_parent)
foreach(helper ${TEST_HELPERS})
  add_executable(${helper} ${CMAKE_CURRENT_LIST_DIR}/helpers/${helper}.cc)
  target_link_libraries(${helper} PRIVATE tarnwick_app)
  set_target_properties(${helper} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/helpers)
endforeach()
add_executable(ffmpeg_stand_in ${CMAKE_CURRENT_LIST_DIR}/helpers/ffmpeg_stand_in.cc)
target_link_libraries(ffmpeg_stand_in PRIVATE tarnwick_app)
set_target_properties(ffmpeg_stand_in PROPERTIES OUTPUT_NAME ffmpeg RUNTIME_OUTPUT_DIRECTORY
                                                 ${CMAKE_BINARY_DIR}/stand-in)
add_dependencies(unit_tests ${TEST_HELPERS} ffmpeg_stand_in)

set(TARNWICK_LINUX_BUILD "${CMAKE_SOURCE_DIR}/build" CACHE PATH
    "Linux build folder whose tarnwick-fake-service the end-to-end tests use")

# A Wine prefix of the build's own, made once by the first test; no browser or .NET
# runtime offers to install itself.
set(WINE_PREFIX "${CMAKE_BINARY_DIR}/wine")
set(WINE_ENVIRONMENT "WINEPREFIX=${WINE_PREFIX}" "WINEDEBUG=-all"
                     "WINEDLLOVERRIDES=mscoree,mshtml=")
add_test(NAME windows.wine_prefix
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/wine_prefix.sh ${WINE_PREFIX})
set_tests_properties(windows.wine_prefix PROPERTIES FIXTURES_SETUP wine ENVIRONMENT
                     "${WINE_ENVIRONMENT}" TIMEOUT 300)

# One Wine process for all unit tests: starting one per test case would cost seconds each.
add_test(NAME windows.unit_tests COMMAND unit_tests --gtest_brief=1)
set_tests_properties(windows.unit_tests PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600
                     ENVIRONMENT "${WINE_ENVIRONMENT};PROBE_CHILD=Z:$<TARGET_FILE:probe_child>")

file(GLOB WINDOWS_E2E_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/e2e/*_test.sh)
foreach(script ${WINDOWS_E2E_TESTS})
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME windows.e2e.${name}
           COMMAND bash ${script} $<TARGET_FILE:tarnwick>
                   ${TARNWICK_LINUX_BUILD}/tarnwick-fake-service
                   $<TARGET_FILE_DIR:ffmpeg_stand_in> ${CMAKE_BINARY_DIR}/helpers)
  set_tests_properties(windows.e2e.${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600
                       ENVIRONMENT "${WINE_ENVIRONMENT}")
endforeach()

add_test(NAME windows.package COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package_test.sh ${PACKAGE_ZIP}
                                      $<TARGET_FILE_DIR:ffmpeg_stand_in>
                                      $<TARGET_FILE:tarnwick>.debug)
set_tests_properties(windows.package PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300
                     ENVIRONMENT "${WINE_ENVIRONMENT}")
