# Host tree: built with clang so that the sanitizers and libFuzzer are at hand.
#
# Libraries come in two variants built from the same sources:
#   NAME      optimised, for the packboot tool and the benchmarks
#   NAME_san  AddressSanitizer + UBSan + fuzzer coverage, for tests and fuzzers
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(benchmark QUIET)

set(PACKBOOT_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer -g)
set(PACKBOOT_HAVE_FUZZER OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(PACKBOOT_HAVE_FUZZER ON)
endif()

# packboot_dual_library(NAME SOURCES... [LINKS libs...])
function(packboot_dual_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS" ${ARGN})
  packboot_optimised_library(${name} SOURCES ${A_SOURCES} LINKS ${A_LINKS})
  add_library(${name}_san STATIC ${A_SOURCES})
  packboot_warnings(${name}_san)
  target_include_directories(${name}_san PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name}_san PUBLIC ${PACKBOOT_SAN_FLAGS})
  target_link_options(${name}_san PUBLIC ${PACKBOOT_SAN_FLAGS})
  if(PACKBOOT_HAVE_FUZZER)
    target_compile_options(${name}_san PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  foreach(lib ${A_LINKS})
    if(TARGET ${lib}_san)
      target_link_libraries(${name}_san PUBLIC ${lib}_san)
    else()
      target_link_libraries(${name}_san PUBLIC ${lib})
    endif()
  endforeach()
endfunction()

# packboot_host_test(NAME SOURCES... [LINKS libs...]): a GoogleTest
# executable under the sanitizers; links the _san variant of each library.
function(packboot_host_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  packboot_warnings(${name})
  target_compile_options(${name} PRIVATE ${PACKBOOT_SAN_FLAGS})
  target_link_options(${name} PRIVATE ${PACKBOOT_SAN_FLAGS})
  foreach(lib ${A_LINKS})
    if(TARGET ${lib}_san)
      target_link_libraries(${name} PRIVATE ${lib}_san)
    else()
      target_link_libraries(${name} PRIVATE ${lib})
    endif()
  endforeach()
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gtest Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    PACKBOOT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    PACKBOOT_BIN_DIR="${PACKBOOT_BIN_DIR}")
  add_test(NAME host.${name} COMMAND ${name})
  set_tests_properties(host.${name} PROPERTIES
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()

# packboot_fuzzer(NAME SOURCE [LINKS libs...] [SEEDS dir] [SMOKE_SECONDS n]):
# a libFuzzer target; make test runs it for SMOKE_SECONDS (default 30).
function(packboot_fuzzer name source)
  if(NOT PACKBOOT_HAVE_FUZZER)
    return()
  endif()
  cmake_parse_arguments(A "" "SEEDS;SMOKE_SECONDS" "LINKS" ${ARGN})
  if(NOT A_SMOKE_SECONDS)
    set(A_SMOKE_SECONDS 30)
  endif()
  add_executable(${name} ${source})
  packboot_warnings(${name})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer ${PACKBOOT_SAN_FLAGS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer ${PACKBOOT_SAN_FLAGS})
  foreach(lib ${A_LINKS})
    if(TARGET ${lib}_san)
      target_link_libraries(${name} PRIVATE ${lib}_san)
    else()
      target_link_libraries(${name} PRIVATE ${lib})
    endif()
  endforeach()
  set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
  set(seed_args)
  if(A_SEEDS)
    set(seed_args ${A_SEEDS})
  endif()
  add_test(NAME fuzz.${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
      sh -c "mkdir -p '${corpus}' && exec \"$0\" -max_total_time=${A_SMOKE_SECONDS} -print_final_stats=1 '${corpus}' ${seed_args}"
      $<TARGET_FILE:${name}>)
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

packboot_dual_library(packboot_formats SOURCES ${PACKBOOT_FORMAT_SOURCES})

add_subdirectory(tools)
packboot_link_map(packboot)
include(cmake/Install.cmake)
add_subdirectory(tests/support)
add_subdirectory(tests/host)
add_subdirectory(tests/package)
add_subdirectory(tests/fuzz)
if(benchmark_FOUND)
  add_subdirectory(bench)
endif()
