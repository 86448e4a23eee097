# dist/tarnwick-<version>-windows-x64.zip: first a short README.txt for Windows users (from
# README.txt.in, with Windows line ends), then the program, the full README, and the licences of
# what is linked into it. The program's debug sections (tarnwick.exe.debug) stay in the build.
set(PACKAGE_NAME "tarnwick-${PROJECT_VERSION}-windows-x64")
set(PACKAGE_STAGE "${CMAKE_BINARY_DIR}/package/${PACKAGE_NAME}")
set(PACKAGE_ZIP "${CMAKE_SOURCE_DIR}/dist/${PACKAGE_NAME}.zip")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
set(LICENSES
    "${TARNWICK_WINDOWS_DEPS}/licenses/openssl.txt"
    "${TARNWICK_WINDOWS_DEPS}/licenses/curl.txt"
    /usr/share/doc/libboost1.81-dev/copyright
    /usr/share/doc/nlohmann-json3-dev/copyright
    /usr/share/doc/libfmt-dev/copyright
    /usr/share/doc/mingw-w64-x86-64-dev/copyright
    /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright)
set(LICENSE_NAMES openssl.txt curl.txt boost.txt nlohmann-json.txt fmt.txt mingw-w64-runtime.txt
                  gcc-runtime-libraries.txt)

configure_file(${CMAKE_CURRENT_LIST_DIR}/README.txt.in ${CMAKE_BINARY_DIR}/README.txt @ONLY
               NEWLINE_STYLE CRLF)

# Named one by one, in the order the zip lists them.
set(PACKAGE_FILES ${PACKAGE_NAME}/README.txt ${PACKAGE_NAME}/tarnwick.exe ${PACKAGE_NAME}/README.md)
set(COPY_LICENSES)
foreach(source name IN ZIP_LISTS LICENSES LICENSE_NAMES)
  list(APPEND COPY_LICENSES COMMAND ${CMAKE_COMMAND} -E copy ${source}
       ${PACKAGE_STAGE}/licenses/${name})
  list(APPEND PACKAGE_FILES ${PACKAGE_NAME}/licenses/${name})
endforeach()

add_custom_command(
  OUTPUT ${PACKAGE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PACKAGE_STAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PACKAGE_STAGE}/licenses ${CMAKE_SOURCE_DIR}/dist
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/README.txt ${PACKAGE_STAGE}/README.txt
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tarnwick> ${PACKAGE_STAGE}/tarnwick.exe
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/README.md ${PACKAGE_STAGE}/README.md
  ${COPY_LICENSES}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${PACKAGE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${PACKAGE_ZIP} --format=zip ${PACKAGE_FILES}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/package
  DEPENDS tarnwick ${CMAKE_BINARY_DIR}/README.txt ${CMAKE_SOURCE_DIR}/README.md ${LICENSES}
  COMMENT "Packing ${PACKAGE_ZIP}")
add_custom_target(package_zip ALL DEPENDS ${PACKAGE_ZIP})
