# Install rules and the Debian package of the host tool (host tree):
#   cmake --install <host tree> --prefix P    (make install PREFIX=P)
#   cpack in the host tree                    (make package)
# P/bin/packboot finds P/share/packboot/bootstrap-stub.exe relative to its
# own file, so a prefix keeps working when it is moved. The stub comes from
# the Windows tree, which the Makefile builds before either target runs.
include(GNUInstallDirs)

install(TARGETS packboot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PACKBOOT_BIN_DIR}/bootstrap-stub.exe DESTINATION ${CMAKE_INSTALL_DATADIR}/packboot)
configure_file(${CMAKE_SOURCE_DIR}/doc/packboot.1 ${CMAKE_BINARY_DIR}/doc/packboot.1 @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/doc/packboot.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/doc/packboot.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME packboot)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME packboot)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Packboot")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "build, inspect and check Packboot installer bootstraps for Windows")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "packboot turns an add-on's installer, uninstaller, settings, logo and data\npacks into one small 32-bit Windows executable that stages them in a\ntemporary folder, runs the installer and cleans up. This package holds\nthe packboot tool and the ready bootstrap stub it builds from.")
set(CPACK_PACKAGE_CONTACT "Packboot maintainers <maintainers@users.noreply.c-seed-6726395e.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends: from the libraries packboot links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
