# qorven_add_xdc_data(<name>
#   [MT_SAFE | FUNNEL <list> | SMP_ALL | SMP_LIST <list>]
#   [MT_UNSAFE] [PREEMPTIBLE] [APPLICATION <app>]
#   [OUTPUT <file>]
#   [CHECK [CHECK_OPTIONS <xdclint option>...]])
#
# Adds the target <name>, built by default, that writes one XDC data file with
# qorven: MT_SAFE is -n, FUNNEL -f, SMP_ALL -b, SMP_LIST -d, MT_UNSAFE -u,
# PREEMPTIBLE -p and APPLICATION -a. A relative list is found from
# CMAKE_CURRENT_SOURCE_DIR; OUTPUT defaults to
# ${CMAKE_CURRENT_BINARY_DIR}/<name>.xdc, and a relative OUTPUT is taken from
# CMAKE_CURRENT_BINARY_DIR. The file is written again when the list or qorven
# changes, and a failed qorven fails the build. Options qorven would refuse
# stop the configure instead, where the call that asked for them is named.
# CHECK runs xdclint on the list first, with CHECK_OPTIONS (-W<kind>,
# -Wno-<kind>, ...): its warnings show in the build log in compiler form and
# fail the target.
include_guard(GLOBAL)

function(qorven_add_xdc_data name)
  set(where "qorven_add_xdc_data(${name})")
  cmake_parse_arguments(PARSE_ARGV 1 xdc "MT_SAFE;SMP_ALL;MT_UNSAFE;PREEMPTIBLE;CHECK"
                        "FUNNEL;SMP_LIST;APPLICATION;OUTPUT" "CHECK_OPTIONS")
  if(DEFINED xdc_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${where}: unknown arguments: ${xdc_UNPARSED_ARGUMENTS}")
  endif()
  foreach(keyword FUNNEL SMP_LIST OUTPUT APPLICATION)
    if(keyword IN_LIST xdc_KEYWORDS_MISSING_VALUES)
      message(FATAL_ERROR "${where}: ${keyword} needs a value")
    endif()
  endforeach()
  # Before CMake 3.31 an empty value leaves its variable undefined: a keyword
  # among the arguments counts as given all the same.
  foreach(keyword FUNNEL SMP_LIST APPLICATION OUTPUT)
    if(keyword IN_LIST ARGN AND NOT DEFINED xdc_${keyword})
      set(xdc_${keyword} "")
    endif()
  endforeach()
  foreach(keyword FUNNEL SMP_LIST OUTPUT)
    if(DEFINED xdc_${keyword} AND xdc_${keyword} STREQUAL "")
      message(FATAL_ERROR "${where}: ${keyword} needs a file name, not an empty one")
    endif()
  endforeach()

  # Each keyword with the qorven option it stands for. A list-taking mode
  # counts as given whenever its keyword is, flags when they are true.
  set(letter_MT_SAFE -n)
  set(letter_FUNNEL -f)
  set(letter_SMP_ALL -b)
  set(letter_SMP_LIST -d)
  set(letter_MT_UNSAFE -u)
  set(letter_PREEMPTIBLE -p)
  set(given "")
  foreach(keyword MT_SAFE SMP_ALL MT_UNSAFE PREEMPTIBLE)
    if(xdc_${keyword})
      list(APPEND given ${keyword})
    endif()
  endforeach()
  foreach(keyword FUNNEL SMP_LIST)
    if(DEFINED xdc_${keyword})
      list(APPEND given ${keyword})
    endif()
  endforeach()

  # The pairs qorven refuses: a file has at most one mode, and a module that
  # is MT unsafe can be neither MT safe, nor SMP compatible with every API
  # unfunnelled, nor preemptible.
  foreach(pair MT_SAFE:FUNNEL MT_SAFE:SMP_ALL MT_SAFE:SMP_LIST FUNNEL:SMP_ALL
               FUNNEL:SMP_LIST SMP_ALL:SMP_LIST)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 first)
    list(GET pair 1 second)
    if(first IN_LIST given AND second IN_LIST given)
      message(FATAL_ERROR "${where}: ${first} and ${second} exclude each other: an XDC data "
                          "file has one mode (qorven refuses ${letter_${first}} with "
                          "${letter_${second}})")
    endif()
  endforeach()
  foreach(other MT_SAFE SMP_ALL PREEMPTIBLE)
    if(xdc_MT_UNSAFE AND other IN_LIST given)
      message(FATAL_ERROR "${where}: MT_UNSAFE cannot be used with ${other}: an MT unsafe "
                          "module cannot be ${other} (qorven refuses -u with ${letter_${other}})")
    endif()
  endforeach()

  if(DEFINED xdc_OUTPUT)
    cmake_path(ABSOLUTE_PATH xdc_OUTPUT BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
               NORMALIZE OUTPUT_VARIABLE output)
  else()
    set(output "${CMAKE_CURRENT_BINARY_DIR}/${name}.xdc")
  endif()

  # Options first: qorven's options end at its first file name.
  set(options "")
  foreach(keyword MT_SAFE FUNNEL SMP_ALL SMP_LIST MT_UNSAFE PREEMPTIBLE)
    if(keyword IN_LIST given)
      list(APPEND options ${letter_${keyword}})
    endif()
  endforeach()
  # Attached, so that a name beginning with "-" stays a name. An empty name
  # has to be an argument of its own, which no list can carry: it is added
  # to the command below.
  if(DEFINED xdc_APPLICATION AND NOT xdc_APPLICATION STREQUAL "")
    list(APPEND options "-a${xdc_APPLICATION}")
  endif()

  set(files "")
  set(depends "$<TARGET_FILE:qorven::qorven>")
  foreach(keyword FUNNEL SMP_LIST)
    if(DEFINED xdc_${keyword})
      cmake_path(ABSOLUTE_PATH xdc_${keyword} BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
                 NORMALIZE OUTPUT_VARIABLE list)
      if(list STREQUAL output)
        message(FATAL_ERROR "${where}: OUTPUT is the list file ${list}: writing the XDC data "
                            "would destroy the list")
      endif()
      list(APPEND files "${list}")
      list(APPEND depends "${list}")
    endif()
  endforeach()
  list(APPEND files "${output}")

  # The list checked before it is written from.
  set(check "")
  if(xdc_CHECK)
    if(files STREQUAL output)
      message(FATAL_ERROR "${where}: CHECK needs a list to check (FUNNEL or SMP_LIST)")
    endif()
    list(GET files 0 list)
    set(check COMMAND qorven::xdclint ${xdc_CHECK_OPTIONS} -- "${list}")
    list(APPEND depends "$<TARGET_FILE:qorven::xdclint>")
  elseif(DEFINED xdc_CHECK_OPTIONS)
    message(FATAL_ERROR "${where}: CHECK_OPTIONS is given without CHECK")
  endif()

  cmake_path(GET output PARENT_PATH output_dir)
  set(make_directory "${CMAKE_COMMAND}" -E make_directory "${output_dir}")
  set(comment "Writing XDC data ${output}")
  if(DEFINED xdc_APPLICATION AND xdc_APPLICATION STREQUAL "")
    add_custom_command(OUTPUT "${output}" COMMAND ${make_directory} ${check}
                       COMMAND qorven::qorven ${options} -a "" ${files}
                       DEPENDS ${depends} COMMENT "${comment}" VERBATIM)
  else()
    add_custom_command(OUTPUT "${output}" COMMAND ${make_directory} ${check}
                       COMMAND qorven::qorven ${options} ${files}
                       DEPENDS ${depends} COMMENT "${comment}" VERBATIM)
  endif()
  add_custom_target(${name} ALL DEPENDS "${output}")
endfunction()
