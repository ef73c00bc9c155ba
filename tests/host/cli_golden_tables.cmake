# The CLI golden tables: host tests whose suites are parameterised by
# tests/support/tool_runner.h, so that one table of cases runs on three
# runners: in-process (under the sanitizers), on the packboot executable,
# and, in the Windows tool tree, on packboot.exe under 64-bit Wine. This
# file is read by both trees; a table is added here, once, and nowhere else.
#
# packboot_cli_golden_table(NAME SOURCES files... LINKS libs...)
#   host tree: the test host.NAME, with the packboot executable as its
#     program runner;
#   Windows tool tree: the test wintool.NAME, the host tree's NAME run on
#     packboot.exe; a run in which nothing ran, or a table skipped, fails.
function(packboot_cli_golden_table name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS" ${ARGN})
  if(COMMAND packboot_host_test)
    packboot_host_test(${name} SOURCES ${A_SOURCES} LINKS ${A_LINKS})
    set_property(TEST host.${name} APPEND PROPERTY
      ENVIRONMENT "PACKBOOT_TOOL_COMMAND=$<TARGET_FILE:packboot>")
  else()
    add_test(NAME wintool.${name}
      COMMAND ${PACKBOOT_HOST_TREE}/tests/host/${name} --gtest_filter=Runners/*/Program)
    set_tests_properties(wintool.${name} PROPERTIES TIMEOUT 600
      FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]|Running 0 tests"
      ENVIRONMENT
      "PACKBOOT_TOOL_COMMAND=${CMAKE_SOURCE_DIR}/cmake/wine-run|--win64|${PACKBOOT_WINEPREFIX}|$<TARGET_FILE:packboot>")
  endif()
endfunction()

# packboot decode: exit status, stdout, stderr, OUT.
packboot_cli_golden_table(decode_cli_test SOURCES decode_cli_test.cpp LINKS packboot_tool)

# packboot build/list/verify/extract: golden cases, round trip from the
# samples, hexadecimal pack names, gaps, damaged payloads.
packboot_cli_golden_table(bootstrap_cli_test SOURCES bootstrap_cli_test.cpp
  LINKS packboot_pe_oracle packboot_tool packboot_pe)

# packboot build from a project file and from a payload folder: the example
# project, faults with their line, command-line overrides, the default
# level, the installed stub.
packboot_cli_golden_table(project_build_test SOURCES project_build_test.cpp
  LINKS packboot_pe_oracle packboot_tool packboot_pe)

# A publisher's release step by step, a row per step with the fault it
# hunts: warnings before a bad release, one behaviour on every route,
# messages with their line; the project's icon and stub against the
# options; JSON strings with control characters.
packboot_cli_golden_table(publisher_rows_test SOURCES publisher_rows_test.cpp LINKS packboot_tool packboot_pe)

# packboot compress/pack/unpack: golden cases, round trips, damaged blocks,
# usage and file errors.
packboot_cli_golden_table(pack_cli_test SOURCES pack_cli_test.cpp LINKS packboot_tool packboot_formats)

# Messages that name their fix (near-miss options and commands, project-file
# slips, swapped version keys, a missing output folder, the loader limit)
# and list of a stub, as exact lines.
packboot_cli_golden_table(messages_test SOURCES messages_test.cpp LINKS packboot_tool packboot_pe)
# verify, list --check and extract judge the copy the loader stages: copies
# of a name in several languages, a damaged or renamed digest record.
packboot_cli_golden_table(staged_copy_test SOURCES staged_copy_test.cpp
  LINKS packboot_pe_oracle packboot_tool packboot_pe)
