# packboot_add_bootstrap(): a bootstrap built by `packboot build` as part of
# a CMake build. Installed beside PackbootConfig.cmake (find_package(Packboot)
# includes it) and used by Packboot's own build for its sample bootstrap.
#
#   packboot_add_bootstrap(NAME
#     OUTPUT      file.exe          (relative: to the current binary folder)
#     INSTALLER   target-or-file    (required)
#     [UNINSTALLER target-or-file] [SETTINGS file] [LOGO file]
#     [PACKS file...]               (staged as 1, 2, ... in this order)
#     [ICON file.ico] [VERSION_TEXTS KEY=VALUE...] [FILE_VERSION a.b.c.d]
#     [LEVEL 1..9] [PASS_THROUGH] [REQUIRE_SIGNED]
#     [STUB file] [TOOL target-or-file])
#
# Makes a target NAME, built by default, whose output is OUTPUT. An
# INSTALLER or UNINSTALLER that names a target of the project stands for
# that target's file, and the bootstrap is made after it. The bootstrap is
# made again when any input file, the stub or the tool changes, or when the
# call's arguments do; a build without a change does nothing. STUB and TOOL
# default to the installed stub and Packboot::packboot of the package.
# PASS_THROUGH and REQUIRE_SIGNED are build's --pass-through and
# --require-signed.
include_guard(GLOBAL)

# The file a target-or-file argument stands for, and what the command
# depends on for it.
function(_packboot_input value out_file out_depends)
  if(TARGET "${value}")
    set(${out_file} "$<TARGET_FILE:${value}>" PARENT_SCOPE)
    get_target_property(imported "${value}" IMPORTED)
    if(imported)
      set(${out_depends} "$<TARGET_FILE:${value}>" PARENT_SCOPE)
    else()
      set(${out_depends} "${value}" PARENT_SCOPE)
    endif()
  else()
    get_filename_component(path "${value}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set(${out_file} "${path}" PARENT_SCOPE)
    set(${out_depends} "${path}" PARENT_SCOPE)
  endif()
endfunction()

function(packboot_add_bootstrap name)
  cmake_parse_arguments(PARSE_ARGV 1 A "PASS_THROUGH;REQUIRE_SIGNED"
    "OUTPUT;INSTALLER;UNINSTALLER;SETTINGS;LOGO;ICON;LEVEL;FILE_VERSION;STUB;TOOL"
    "PACKS;VERSION_TEXTS")
  if(A_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "packboot_add_bootstrap(${name}): unknown arguments ${A_UNPARSED_ARGUMENTS}")
  endif()
  foreach(required OUTPUT INSTALLER)
    if(NOT A_${required})
      message(FATAL_ERROR "packboot_add_bootstrap(${name}): ${required} is required")
    endif()
  endforeach()
  if(DEFINED A_LEVEL AND NOT A_LEVEL MATCHES "^[1-9]$")
    message(FATAL_ERROR "packboot_add_bootstrap(${name}): LEVEL must be 1 to 9, not ${A_LEVEL}")
  endif()
  if(NOT A_TOOL)
    if(NOT TARGET Packboot::packboot)
      message(FATAL_ERROR "packboot_add_bootstrap(${name}): no TOOL, and no Packboot::packboot (find_package(Packboot))")
    endif()
    set(A_TOOL Packboot::packboot)
  endif()
  if(NOT A_STUB)
    set(A_STUB "${Packboot_STUB}")
  endif()
  if(NOT A_STUB)
    message(FATAL_ERROR "packboot_add_bootstrap(${name}): no STUB, and the package names none")
  endif()

  set(args "")
  set(depends "")
  # Each named payload: the build option and the argument that gives it.
  foreach(pair INSTALLER=--install UNINSTALLER=--uninstall SETTINGS=--settings LOGO=--logo
               ICON=--icon STUB=--stub TOOL=)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 key)
    if(NOT A_${key})
      continue()
    endif()
    _packboot_input("${A_${key}}" file dep)
    list(APPEND depends "${dep}")
    if(key STREQUAL "TOOL")
      set(tool "${file}")
    else()
      list(GET pair 1 option)
      list(APPEND args "${option}" "${file}")
    endif()
  endforeach()
  foreach(pack IN LISTS A_PACKS)
    _packboot_input("${pack}" file dep)
    list(APPEND args --pack "${file}")
    list(APPEND depends "${dep}")
  endforeach()
  foreach(text IN LISTS A_VERSION_TEXTS)
    list(APPEND args --version-text "${text}")
  endforeach()
  if(A_FILE_VERSION)
    list(APPEND args --file-version "${A_FILE_VERSION}")
  endif()
  if(A_LEVEL)
    list(APPEND args --level "${A_LEVEL}")
  endif()
  foreach(flag PASS_THROUGH=--pass-through REQUIRE_SIGNED=--require-signed)
    string(REPLACE "=" ";" flag "${flag}")
    list(GET flag 0 key)
    list(GET flag 1 option)
    if(A_${key})
      list(APPEND args "${option}")
    endif()
  endforeach()
  get_filename_component(output "${A_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_filename_component(output_name "${output}" NAME)

  add_custom_command(OUTPUT "${output}"
    COMMAND "${tool}" build -q ${args} -o "${output}"
    DEPENDS ${depends}
    COMMENT "packboot build: ${output_name}"
    VERBATIM COMMAND_EXPAND_LISTS)
  add_custom_target(${name} ALL DEPENDS "${output}")
  set_target_properties(${name} PROPERTIES PACKBOOT_BOOTSTRAP "${output}")
endfunction()
