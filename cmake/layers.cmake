# The core's folders as layers: each folder is one static library that links
# only the folders it may call, below it.
#
#   store  <-  sync  <-  money, access  <-  stock
#
# kaveno_layer(<folder> LINKS <libraries>) makes kaveno_<folder>. Beside it, a
# shared library of the folder's whole code linked with nothing but what it
# declares, with undefined symbols refused: a call into a folder it does not
# link stops the build there, not at some later program's link. The checking
# builds (sanitizers, fuzzing) leave that step out, as their runtimes are
# linked into programs only.
function(kaveno_layer folder)
  cmake_parse_arguments(LAYER "" "" "LINKS" ${ARGN})
  set(library kaveno_${folder})
  add_library(${library} STATIC)
  target_include_directories(${library} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${library} PUBLIC ${LAYER_LINKS})
  kaveno_precompiled_headers(${library})
  if(NOT KAVENO_SANITIZERS AND NOT KAVENO_FUZZ)
    # Code for the shared check; -fno-semantic-interposition keeps the calls
    # inside a library as direct (and inlinable) as in a program.
    set_target_properties(${library} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_options(${library} PRIVATE -fno-semantic-interposition)
    add_library(${library}_layer_check SHARED ${CMAKE_SOURCE_DIR}/cmake/layer_check.cpp)
    target_link_libraries(${library}_layer_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
    target_link_options(${library}_layer_check PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
