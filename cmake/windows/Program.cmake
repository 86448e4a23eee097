# tarnwick.exe as Windows users expect it: a version resource and an application manifest
# (tarnwick.rc.in, tarnwick.exe.manifest) built in, and stripped, its debug sections kept beside
# it in tarnwick.exe.debug, which a debugger finds through the link objcopy leaves in the program.
enable_language(RC)
set(TARNWICK_FILE_VERSION "${PROJECT_VERSION}.0")
set(TARNWICK_DESCRIPTION "Tarnwick - records the audio rooms (Spaces) of X")
# As `tarnwick -v` says it (src/app/settings.h); the package test compares the two.
set(TARNWICK_COPYRIGHT "Copyright (c) 2026 The Tarnwick authors")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarnwick.exe.manifest
               ${CMAKE_BINARY_DIR}/tarnwick.exe.manifest @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarnwick.rc.in ${CMAKE_BINARY_DIR}/tarnwick.rc @ONLY)
target_sources(tarnwick PRIVATE ${CMAKE_BINARY_DIR}/tarnwick.rc)
set_source_files_properties(${CMAKE_BINARY_DIR}/tarnwick.rc PROPERTIES OBJECT_DEPENDS
                            ${CMAKE_BINARY_DIR}/tarnwick.exe.manifest)

add_custom_command(
  TARGET tarnwick POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:tarnwick> $<TARGET_FILE:tarnwick>.debug
  COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE:tarnwick>.debug
          $<TARGET_FILE:tarnwick>
  COMMENT "Stripping tarnwick.exe; its debug sections go to tarnwick.exe.debug"
  VERBATIM)
