# Builds that check the program while it runs. Each is a separate build
# directory configured with one option (the Makefile's test-sanitizers and fuzz
# targets); a normal build sets neither.
#
#   KAVENO_SANITIZERS  AddressSanitizer and UndefinedBehaviorSanitizer in every
#                      object and program; undefined behaviour stops the run.
#   KAVENO_FUZZ        the same with clang's coverage instrumentation, and the
#                      libFuzzer harnesses of fuzz/.
option(KAVENO_SANITIZERS "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KAVENO_FUZZ "Build the libFuzzer harnesses of fuzz/ (needs clang)" OFF)

set(_kaveno_checks -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
if(KAVENO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KAVENO_FUZZ needs clang (CXX=clang++)")
  endif()
  # Harnesses add -fsanitize=fuzzer, which brings libFuzzer's main.
  add_compile_options(${_kaveno_checks} -fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=address,undefined)
elseif(KAVENO_SANITIZERS)
  add_compile_options(${_kaveno_checks})
  add_link_options(-fsanitize=address,undefined)
endif()
