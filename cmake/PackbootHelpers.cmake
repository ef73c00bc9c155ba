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
