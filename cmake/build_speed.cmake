# Faster builds of the same program.
#
# ccache, when installed, serves objects already compiled once (a second clone,
# a branch switch). It is told that the precompiled headers below are safe to
# reuse.
find_program(KAVENO_CCACHE ccache)
if(KAVENO_CCACHE)
  set(_kaveno_launcher ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${KAVENO_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_kaveno_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_kaveno_launcher})
endif()

# The JSON library's header is in nearly every file and costs more to parse
# than most files themselves: each large target parses it once.
function(kaveno_precompiled_headers target)
  target_precompile_headers(${target} PRIVATE <nlohmann/json.hpp> <string> <vector> <map> <optional> <functional>)
endfunction()
