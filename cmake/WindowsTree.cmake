# Windows tree: the bootstrap, the sample programs and the Windows tests.
# Tests run under Wine through cmake/wine-run, with this tree's own prefix.
set(PACKBOOT_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/cmake/wine-run;${PACKBOOT_WINEPREFIX}")

# Every link runs with SOURCE_DATE_EPOCH set (cmake/link-with-epoch): the
# PE time stamp is the commit's time, not the time of the build.
set(CMAKE_C_LINKER_LAUNCHER "${CMAKE_SOURCE_DIR}/cmake/link-with-epoch;${CMAKE_SOURCE_DIR}")
set(CMAKE_CXX_LINKER_LAUNCHER "${CMAKE_SOURCE_DIR}/cmake/link-with-epoch;${CMAKE_SOURCE_DIR}")

# The packboot host tool, built by the host tree first; it packs payloads.
set(PACKBOOT_HOST_TOOL "${PACKBOOT_BIN_DIR}/packboot" CACHE FILEPATH
    "The host packboot tool used to pack payloads at build time")

# Size-minded flags for everything that goes into bootstrap.exe: -Oz, and
# data aligned as the ABI needs and no more (gcc would pad arrays to 32
# bytes); together they make the room the fast stream decoder takes.
set(PACKBOOT_TINY_FLAGS -Oz -malign-data=abi -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -fno-unwind-tables -ffunction-sections -fdata-sections -fno-stack-protector
    -fno-builtin -fno-tree-loop-distribute-patterns -fno-ident)

# The platform-free format code, built with the same tiny flags; the
# stream decoder (PACKBOOT_SIZE_BUILD: its size build's code paths) for
# speed, where the bootstrap spends its time: -O2, less what only makes
# code larger here (aligned jump targets; partial redundancy elimination
# and code hoisting, which copy code into the decoder's many paths).
# Link-time optimisation keeps each function's own level.
set(PACKBOOT_DECODER_FLAGS -O2 -fno-align-functions -fno-align-jumps -fno-align-loops
    -fno-align-labels -fno-tree-pre -fno-code-hoisting -DPACKBOOT_SIZE_BUILD)
add_library(packboot_formats STATIC ${PACKBOOT_FORMAT_SOURCES})
target_include_directories(packboot_formats PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(packboot_formats PRIVATE ${PACKBOOT_TINY_FLAGS})
set_source_files_properties(${CMAKE_SOURCE_DIR}/payload/stream_decoder.cpp
  TARGET_DIRECTORY packboot_formats PROPERTIES COMPILE_OPTIONS "${PACKBOOT_DECODER_FLAGS}")
packboot_warnings(packboot_formats)

# Everything of the bootstrap but its entry point: the tests link this.
add_library(bootstrap_core STATIC
  ${CMAKE_SOURCE_DIR}/bootstrap/run_bootstrap.cpp
  ${CMAKE_SOURCE_DIR}/bootstrap/workspace.cpp
  ${CMAKE_SOURCE_DIR}/payload/resource_payload.cpp
  ${CMAKE_SOURCE_DIR}/payload/named_payloads.cpp
  ${CMAKE_SOURCE_DIR}/run/launch.cpp
  ${CMAKE_SOURCE_DIR}/run/cleanup.cpp
  ${CMAKE_SOURCE_DIR}/run/run_rules.cpp)
target_include_directories(bootstrap_core PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(bootstrap_core PRIVATE ${PACKBOOT_TINY_FLAGS})
target_compile_definitions(bootstrap_core PUBLIC WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
target_link_libraries(bootstrap_core PUBLIC packboot_formats shell32 user32 advapi32 kernel32)
packboot_warnings(bootstrap_core)

# packboot_win_test(NAME SOURCES... [LINKS libs...] [RESOURCES rc...]):
# a GoogleTest executable run under Wine.
if(EXISTS /usr/src/googletest/CMakeLists.txt)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

function(packboot_win_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  packboot_warnings(${name})
  target_link_libraries(${name} PRIVATE ${A_LINKS} gtest gtest_main)
  target_compile_definitions(${name} PRIVATE
    PACKBOOT_BIN_DIR="${PACKBOOT_BIN_DIR}" PACKBOOT_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME win.${name} COMMAND ${name})
  set_tests_properties(win.${name} PROPERTIES TIMEOUT 600)
endfunction()

# The sample programs first: bootstrap.exe is made from them.
add_subdirectory(samples)
add_subdirectory(bootstrap)
packboot_link_map(bootstrap-stub)
add_subdirectory(tests/win)
add_subdirectory(bench/win)

# Two clean clones of the source tree as it is (its commit, or a snapshot
# of its uncommitted changes), built in different folders, give the same
# bootstrap-stub.exe and bootstrap.exe.
add_test(NAME win.reproducible_bootstraps
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/reproducible-check.sh ${CMAKE_SOURCE_DIR}
    ${PACKBOOT_HOST_TOOL} ${CMAKE_BINARY_DIR}/reproducible-check)
set_tests_properties(win.reproducible_bootstraps PROPERTIES TIMEOUT 900)
