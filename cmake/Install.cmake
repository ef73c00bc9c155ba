# Install rules and the Debian package of the host tool (host tree):
#   cmake --install <host tree> --prefix P    (make install PREFIX=P)
#   cpack in the host tree                    (make package)
# P/bin/packboot finds P/share/packboot/bootstrap-stub.exe relative to its
# own file, so a prefix keeps working when it is moved. The stub comes from
# the Windows tree, which the Makefile builds before either target runs.
include(GNUInstallDirs)

# Who the Debian package names as its maintainer (and signs its changelog):
# by default DEBFULLNAME and DEBEMAIL, as Debian's own tools take them, else
# the author of the commit being built. Set when the host tree is
# configured: make CMAKE_FLAGS='-DPACKBOOT_MAINTAINER=Name <address>'.
set(PACKBOOT_MAINTAINER "" CACHE STRING
    "Maintainer of the Debian package, Name <address> (empty: DEBFULLNAME <DEBEMAIL>, else the commit's author)")
set(packboot_maintainer "${PACKBOOT_MAINTAINER}")
if(packboot_maintainer STREQUAL "" AND DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(packboot_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
elseif(packboot_maintainer STREQUAL "")
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 "--format=%an <%ae>"
    OUTPUT_VARIABLE packboot_maintainer OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT packboot_maintainer MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "PACKBOOT_MAINTAINER must be 'Name <address>', not '${packboot_maintainer}'")
endif()

# What Debian policy asks beside the program: the copyright file (made from
# tools/third_party.toml: Packboot's terms and those of the libraries
# compiled into what is installed), the changelog made from NEWS, and the
# man page, compressed without a name or time in the gzip header.
set(packboot_doc ${CMAKE_BINARY_DIR}/doc)
set(packboot_gzip sh -c "gzip -9n -c \"$0\" > \"$1\"")
add_custom_command(OUTPUT ${packboot_doc}/copyright
  COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/third_party.py copyright
    ${CMAKE_SOURCE_DIR}/tools/third_party.toml ${PROJECT_VERSION} ${packboot_doc}/copyright
    packboot=usr/${CMAKE_INSTALL_BINDIR}/packboot
    bootstrap-stub.exe=usr/${CMAKE_INSTALL_DATADIR}/packboot/bootstrap-stub.exe
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/third_party.py ${CMAKE_SOURCE_DIR}/tools/third_party.toml
  COMMENT "Copyright file of the package" VERBATIM)
add_custom_command(OUTPUT ${packboot_doc}/changelog.gz
  COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/debian-changelog.py ${CMAKE_SOURCE_DIR}/NEWS
    ${PROJECT_VERSION} ${packboot_maintainer} ${packboot_doc}/changelog
  COMMAND ${packboot_gzip} ${packboot_doc}/changelog ${packboot_doc}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/debian-changelog.py ${CMAKE_SOURCE_DIR}/NEWS
  COMMENT "Changelog of the package, from NEWS" VERBATIM)
add_custom_command(OUTPUT ${packboot_doc}/packboot.1.gz
  COMMAND ${packboot_gzip} ${CMAKE_SOURCE_DIR}/doc/packboot.1 ${packboot_doc}/packboot.1.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/doc/packboot.1 VERBATIM)
add_custom_target(packboot_package_docs ALL
  DEPENDS ${packboot_doc}/copyright ${packboot_doc}/changelog.gz ${packboot_doc}/packboot.1.gz)

install(TARGETS packboot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PACKBOOT_BIN_DIR}/bootstrap-stub.exe DESTINATION ${CMAKE_INSTALL_DATADIR}/packboot)
install(FILES ${packboot_doc}/packboot.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/doc/packboot.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME packboot)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/NEWS ${packboot_doc}/copyright
        ${packboot_doc}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The CMake package: find_package(Packboot) from the prefix (or from the
# .deb's /usr) finds lib/cmake/Packboot/PackbootConfig.cmake.
include(CMakePackageConfigHelpers)
set(packboot_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Packboot)
file(RELATIVE_PATH packboot_config_to_prefix /prefix/${packboot_config_dir} /prefix)
configure_file(${CMAKE_SOURCE_DIR}/cmake/PackbootConfig.cmake.in
  ${CMAKE_BINARY_DIR}/cmake-package/PackbootConfig.cmake @ONLY)
# 0.x releases may change the function: only the same minor version matches.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake-package/PackbootConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_BINARY_DIR}/cmake-package/PackbootConfig.cmake
        ${CMAKE_BINARY_DIR}/cmake-package/PackbootConfigVersion.cmake
        ${CMAKE_SOURCE_DIR}/cmake/PackbootAddBootstrap.cmake
        DESTINATION ${packboot_config_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME packboot)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Packboot")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "build, inspect and check Packboot installer bootstraps for Windows")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "packboot turns an add-on's installer, uninstaller, settings, logo and data\npacks into one small 32-bit Windows executable that stages them in a\ntemporary folder, runs the installer and cleans up. This package holds\nthe packboot tool and the ready bootstrap stub it builds from.")
set(CPACK_PACKAGE_CONTACT "${packboot_maintainer}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends: from the libraries packboot links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
