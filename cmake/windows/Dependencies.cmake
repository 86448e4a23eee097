# The libraries of the Windows build, as the targets find_package gives the Linux build:
# OpenSSL and libcurl cross-built from Debian's sources by tools/windows/dependencies.sh into
# TARNWICK_WINDOWS_DEPS; Boost (Asio, Beast), nlohmann/json and {fmt} header-only from Debian's
# headers; GoogleTest built from the sources of Debian's googletest package.
set(TARNWICK_WINDOWS_DEPS "" CACHE PATH "OpenSSL and libcurl built for Windows")
if(NOT EXISTS "${TARNWICK_WINDOWS_DEPS}/lib/libcurl.a")
  message(FATAL_ERROR "No libcurl for Windows in TARNWICK_WINDOWS_DEPS=${TARNWICK_WINDOWS_DEPS}; "
                      "`make windows` builds it with tools/windows/dependencies.sh")
endif()

# Windows 10 and later; Asio asks for an explicit target version.
add_compile_definitions(_WIN32_WINNT=0x0A00)

# Debian's header folders reached through links, so that glibc's own headers in /usr/include
# never stand in for the Windows ones.
set(LINUX_HEADERS "${CMAKE_BINARY_DIR}/linux-headers")
file(MAKE_DIRECTORY "${LINUX_HEADERS}")
foreach(folder boost fmt nlohmann)
  if(NOT EXISTS "${LINUX_HEADERS}/${folder}")
    file(CREATE_LINK "/usr/include/${folder}" "${LINUX_HEADERS}/${folder}" SYMBOLIC)
  endif()
endforeach()

add_library(Boost::boost INTERFACE IMPORTED)
set_target_properties(Boost::boost PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${LINUX_HEADERS}")
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                      INTERFACE_INCLUDE_DIRECTORIES "${LINUX_HEADERS}")
add_library(fmt::fmt INTERFACE IMPORTED)
set_target_properties(fmt::fmt PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${LINUX_HEADERS}"
                                          INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY)

add_library(OpenSSL::Crypto STATIC IMPORTED)
set_target_properties(OpenSSL::Crypto PROPERTIES
  IMPORTED_LOCATION "${TARNWICK_WINDOWS_DEPS}/lib/libcrypto.a"
  INTERFACE_INCLUDE_DIRECTORIES "${TARNWICK_WINDOWS_DEPS}/include"
  INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;bcrypt;advapi32;user32")
add_library(OpenSSL::SSL STATIC IMPORTED)
set_target_properties(OpenSSL::SSL PROPERTIES
  IMPORTED_LOCATION "${TARNWICK_WINDOWS_DEPS}/lib/libssl.a"
  INTERFACE_LINK_LIBRARIES OpenSSL::Crypto)
add_library(CURL::libcurl STATIC IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION "${TARNWICK_WINDOWS_DEPS}/lib/libcurl.a"
  INTERFACE_INCLUDE_DIRECTORIES "${TARNWICK_WINDOWS_DEPS}/include"
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;ws2_32;crypt32;bcrypt;advapi32")

find_package(Threads REQUIRED)

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# Defines GTest::gtest, GTest::gtest_main and GTest::gmock as find_package(GTest) does.
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
