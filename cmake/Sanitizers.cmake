# Instrumented builds, each in its own build folder (see the Makefile's test-sanitize, fuzz).
#
# TARNWICK_SANITIZE: a -fsanitize list for every target, e.g. "address,undefined" or "thread".
# "undefined" brings float-cast-overflow along, which neither compiler includes in it.
# TARNWICK_FUZZ: build the libFuzzer targets in fuzz/ (clang only), the library instrumented
# for them with ASan and UBSan.
set(TARNWICK_SANITIZE "" CACHE STRING "Sanitizers for every target, e.g. address,undefined")
option(TARNWICK_FUZZ "Build the libFuzzer targets in fuzz/ (clang only)" OFF)

set(_tarnwick_sanitize "${TARNWICK_SANITIZE}")
if(TARNWICK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TARNWICK_FUZZ needs clang (libFuzzer); configure with CXX=clang++-16")
  endif()
  set(_tarnwick_sanitize "fuzzer-no-link,address,undefined")
  # libstdc++ 12 offers std::expected only when the compiler announces C++20 concepts in full
  # (conditionally trivial special members). Clang 16 implements them but still announces the
  # older value, so announce the newer one.
  add_compile_options(-Wno-macro-redefined -D__cpp_concepts=202002L)
endif()

if(_tarnwick_sanitize)
  string(REPLACE "," ";" _tarnwick_sanitizers "${_tarnwick_sanitize}")
  if("undefined" IN_LIST _tarnwick_sanitizers)
    string(APPEND _tarnwick_sanitize ",float-cast-overflow")
  endif()
  # A finding stops the process, so a test cannot pass over it. -O1 -g1 (line tables, enough for
  # reports with file and line) instead of -O2 -g halves the build of the Beast-heavy files.
  add_compile_options(-fsanitize=${_tarnwick_sanitize} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -O1 -g1)
  # The instrumentation defeats GCC's flow analysis: it reports values "maybe uninitialized"
  # inside std::optional that the normal build (which keeps the warning) never does.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
    # GCC warns that TSan cannot see the fences inside Asio (the chat socket, the fake service);
    # they are Asio's to answer for, and our own code uses none.
    if("thread" IN_LIST _tarnwick_sanitizers)
      add_compile_options(-Wno-tsan)
    endif()
  endif()
  string(REPLACE "fuzzer-no-link," "" _tarnwick_link_sanitize "${_tarnwick_sanitize}")
  add_link_options(-fsanitize=${_tarnwick_link_sanitize})
endif()
