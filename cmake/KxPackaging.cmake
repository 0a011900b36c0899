# Debian packages (`make package`, CPack): one per install component.
#   runtime -> libkxcommon<SONAME>  the shared library
#   dev     -> libkxcommon-dev      headers, static library, link name, .pc, CMake files
#   tools   -> kxcommon-tools       kx, its manual page and bash completion
# Binaries are stripped; the dependencies on libc, libssl3, libtinyxml and
# the C++ runtime come from dpkg-shlibdeps; the library package carries a
# symbols file (cmake/symbols.cmake) and a shlibs file.
set(KX_PACKAGE_MAINTAINER "KxCommon maintainers <maintainers@kxcommon.invalid>"
    CACHE STRING "Maintainer field of the Debian packages")

set(KX_DEB_RUNTIME libkxcommon${PROJECT_VERSION_MAJOR})
set(KX_DEB_DEV libkxcommon-dev)
set(KX_DEB_TOOLS kxcommon-tools)
set(KX_PACKAGING_DIR ${PROJECT_BINARY_DIR}/packaging)

# The symbols file, from the declarations in the public headers.
file(GLOB KX_PUBLIC_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/kxcommon/*.h
     ${PROJECT_SOURCE_DIR}/include/kxcommon.h)
add_custom_command(OUTPUT ${KX_PACKAGING_DIR}/symbols
  COMMAND ${CMAKE_COMMAND} -DHEADERS=${PROJECT_SOURCE_DIR}/include
          -DSONAME=libkxcommon.so.${PROJECT_VERSION_MAJOR} -DPACKAGE=${KX_DEB_RUNTIME}
          -DVERSION=${PROJECT_VERSION} -DDEV_PACKAGE=${KX_DEB_DEV} -DOUT=${KX_PACKAGING_DIR}/symbols
          -P ${PROJECT_SOURCE_DIR}/cmake/symbols.cmake
  DEPENDS ${KX_PUBLIC_HEADERS} ${PROJECT_SOURCE_DIR}/cmake/symbols.cmake
          ${PROJECT_SOURCE_DIR}/cmake/KxExports.cmake
  COMMENT "Writing the symbols file of ${KX_DEB_RUNTIME}")

# Each package's /usr/share/doc/<package>: copyright and changelog.gz. Only
# the packages install them (EXCLUDE_FROM_ALL: a plain `cmake --install`
# leaves them out).
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${KX_PACKAGING_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${KX_PACKAGING_DIR}/changelog.gz
  COMMAND gzip -9 -n -f -k ${KX_PACKAGING_DIR}/changelog
  DEPENDS ${KX_PACKAGING_DIR}/changelog)
add_custom_target(kx_package_files ALL DEPENDS ${KX_PACKAGING_DIR}/symbols ${KX_PACKAGING_DIR}/changelog.gz)
foreach(pair runtime:${KX_DEB_RUNTIME} dev:${KX_DEB_DEV} tools:${KX_DEB_TOOLS})
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${KX_PACKAGING_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kxcommon)
set(CPACK_PACKAGE_VENDOR "KxCommon")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# kx needs the library of the runtime package, which is not installed; the
# tools package names it itself (below).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${KX_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The ldconfig trigger; CPack adds postinst and postrm scripts that call
# ldconfig as well, which is redundant but harmless.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${KX_PACKAGING_DIR}/symbols
    ${PROJECT_SOURCE_DIR}/packaging/triggers)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "general-purpose services for security-token middleware
KxCommon is a library of general-purpose services for the host-side
middleware of USB security tokens and smart cards: digests with exportable
mid-state, HMAC, block and stream ciphers, big numbers, RSA, ECDSA, SM2 and
SM9, the PKI formats a token exchanges, OS services shared between
processes, small containers, a socket channel and XML access, behind a flat
C interface.
.
This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${KX_DEB_DEV})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "${KX_DEB_RUNTIME} (= ${PROJECT_VERSION}), libssl-dev, libtinyxml-dev, pkgconf | pkg-config")
set(CPACK_DEBIAN_DEV_DESCRIPTION "general-purpose services for security-token middleware (development files)
KxCommon is a library of general-purpose services for the host-side
middleware of USB security tokens and smart cards, behind a flat C
interface.
.
This package holds the headers, the static library, the pkg-config file
and the CMake package (find_package(KxCommon)).")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${KX_DEB_TOOLS})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${KX_DEB_RUNTIME} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "command-line front end of the KxCommon library
kx exposes the KxCommon library on files and standard input: digests,
HMAC, ciphers, text encodings, key pairs and signatures, SM2 and SM9,
ASN.1, PKCS#10 requests, TLV and XML, and a known-answer self-test of
every algorithm.")

include(CPack)
