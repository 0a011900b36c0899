# The functions the public headers declare with KX_API, sorted: the set the
# shared library must export (tests/api) and the Debian symbols file lists.
# Included by -P scripts as well as by the build.
function(kx_declared_functions out include_dir)
  file(GLOB headers ${include_dir}/kxcommon/*.h ${include_dir}/kxcommon.h)
  set(declared "")
  foreach(h IN LISTS headers)
    file(READ ${h} text)
    string(REGEX MATCHALL "KX_API[^;{(]*[ *](Kx[A-Za-z0-9_]+)[ ]*\\(" decls "${text}")
    foreach(d IN LISTS decls)
      string(REGEX MATCH "(Kx[A-Za-z0-9_]+)[ ]*\\($" m "${d}")
      list(APPEND declared ${CMAKE_MATCH_1})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES declared)
  list(SORT declared)
  set(${out} ${declared} PARENT_SCOPE)
endfunction()
