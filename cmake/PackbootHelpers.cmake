# Small helpers shared by both trees.

set(PACKBOOT_WARNINGS -Wall -Wextra -Wshadow -Wno-missing-field-initializers)
if(PACKBOOT_WERROR)
  list(APPEND PACKBOOT_WARNINGS -Werror)
endif()

# The platform-free format code: CRC-32, packed blocks, the stream decoder.
# One source list serves the bootstrap, the tool and the tests.
set(PACKBOOT_FORMAT_SOURCES
  ${CMAKE_SOURCE_DIR}/payload/crc32.cpp
  ${CMAKE_SOURCE_DIR}/payload/packed_block.cpp
  ${CMAKE_SOURCE_DIR}/payload/stream_decoder.cpp)

function(packboot_warnings target)
  target_compile_options(${target} PRIVATE ${PACKBOOT_WARNINGS})
endfunction()

# packboot_optimised_library(NAME SOURCES... [LINKS libs...]): the -O2
# static library the tools link; the host tree adds a sanitizer variant.
function(packboot_optimised_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  packboot_warnings(${name})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -O2)
  target_link_libraries(${name} PUBLIC ${A_LINKS})
endfunction()

# packboot_link_map(TARGET): the linker writes link-maps/TARGET.map, the
# list of every object, archive member and shared library it used, read by
# the test of the third-party notices (tests/package/notices_check.py).
function(packboot_link_map target)
  target_link_options(${target} PRIVATE "LINKER:-Map=${CMAKE_BINARY_DIR}/link-maps/${target}.map")
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/link-maps)
endfunction()
