# Writes the Debian symbols file of the shared library (dpkg-gensymbols
# form) from the functions the public headers declare. Every symbol takes
# the version being built as its minimum: a caller built against this
# version depends on at least this version, which is never too loose.
#   cmake -DHEADERS=include -DSONAME=libkxcommon.so.1 -DPACKAGE=libkxcommon1
#         -DDEV_PACKAGE=libkxcommon-dev -DVERSION=1.0.0 -DOUT=symbols -P symbols.cmake
include(${CMAKE_CURRENT_LIST_DIR}/KxExports.cmake)
kx_declared_functions(functions ${HEADERS})
set(text "${SONAME} ${PACKAGE} #MINVER#\n* Build-Depends-Package: ${DEV_PACKAGE}\n")
foreach(f IN LISTS functions)
  string(APPEND text " ${f}@Base ${VERSION}\n")
endforeach()
file(WRITE ${OUT}.tmp "${text}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
