# cmake --install into a scratch prefix, then the consumers against it.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/consumers.cmake)

file(REMOVE_RECURSE ${PREFIX} ${WORK})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})

foreach(f include/kxcommon.h include/kxcommon/types.h ${LIBDIR}/pkgconfig/kxcommon.pc
          ${LIBDIR}/cmake/KxCommon/KxCommonConfig.cmake ${LIBDIR}/libkxcommon.a ${LIBDIR}/libkxcommon.so.1
          bin/kx share/man/man1/kx.1.gz share/bash-completion/completions/kx)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
# The package-only files stay out of a plain install.
if(EXISTS ${PREFIX}/share/doc)
  message(FATAL_ERROR "a plain install holds share/doc, which only the packages should")
endif()

build_consumers(${PREFIX} ${WORK})
