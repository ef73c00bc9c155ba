# Windows tool tree: packboot.exe, the host tool built for 64-bit Windows
# from the same sources, and its tests, run under 64-bit Wine in this
# tree's own prefix (cmake/wine-run --win64), apart from the 32-bit prefix of the
# bootstrap's tests.
set(PACKBOOT_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/cmake/wine-run;--win64;${PACKBOOT_WINEPREFIX}")
set(CMAKE_C_LINKER_LAUNCHER "${CMAKE_SOURCE_DIR}/cmake/link-with-epoch;${CMAKE_SOURCE_DIR}")
set(CMAKE_CXX_LINKER_LAUNCHER "${CMAKE_SOURCE_DIR}/cmake/link-with-epoch;${CMAKE_SOURCE_DIR}")

# The Linux tool, built by the host tree first: the tests compare its
# output with packboot.exe's.
set(PACKBOOT_HOST_TOOL "${PACKBOOT_BIN_DIR}/packboot" CACHE FILEPATH
    "The host packboot tool whose output packboot.exe must match")

# Header-only libraries of the build machine (CLI11, toml++) are used from
# their Debian packages; only their own folders are put on the include
# path, never /usr/include itself, which holds the build machine's C
# library headers.
set(PACKBOOT_HOST_HEADERS "${CMAKE_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY ${PACKBOOT_HOST_HEADERS})
foreach(dir CLI toml++)
  if(IS_DIRECTORY /usr/include/${dir} AND NOT EXISTS ${PACKBOOT_HOST_HEADERS}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${PACKBOOT_HOST_HEADERS}/${dir} SYMBOLIC)
  endif()
endforeach()

# One optimised variant of each tool library (no sanitizers here).
function(packboot_dual_library name)
  packboot_optimised_library(${name} ${ARGN})
endfunction()

# CLI11 as the tools expect it, defined here first so that the package
# config of the build machine (which would add /usr/include) is not used.
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${PACKBOOT_HOST_HEADERS})

packboot_dual_library(packboot_formats SOURCES ${PACKBOOT_FORMAT_SOURCES})
add_subdirectory(tools)
packboot_link_map(packboot)
add_subdirectory(tests/wintool)
