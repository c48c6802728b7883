# qorven_add_xdc_data(<name>
#   [MT_SAFE | FUNNEL <list> | SMP_ALL | SMP_LIST <list>]
#   [MT_UNSAFE] [PREEMPTIBLE] [APPLICATION <app>]
#   [OUTPUT <file>] [OUTPUT_VARIABLE <var>] [EXCLUDE_FROM_ALL]
#   [TARGET <target>] [DEPENDS <file or target>...]
#   [CHECK [CHECK_OPTIONS <xdclint option>...]])
#
# Adds the target <name>, built by default unless EXCLUDE_FROM_ALL, that
# writes one XDC data file with qorven: MT_SAFE is -n, FUNNEL -f, SMP_ALL -b,
# SMP_LIST -d, MT_UNSAFE -u, PREEMPTIBLE -p and APPLICATION -a. A relative
# list is found from CMAKE_CURRENT_SOURCE_DIR, and must exist at the end of
# the configure unless it is a file the build makes (a GENERATED source, in
# any directory); a list given as a generator expression is only known when
# the build runs, and qorven checks it then; a relative path it gives is
# found from CMAKE_CURRENT_SOURCE_DIR too. A list made by a custom command of
# another directory needs the target that makes it in DEPENDS. OUTPUT
# defaults to ${CMAKE_CURRENT_BINARY_DIR}/<name>.xdc, and a relative OUTPUT is
# taken from CMAKE_CURRENT_BINARY_DIR. The file's absolute path is set in
# <var> with OUTPUT_VARIABLE, and is always the target's XDC_OUTPUT property
# ($<TARGET_PROPERTY:<name>,XDC_OUTPUT>). The file is written again when the
# list or qorven changes, and a failed qorven fails the build. Options qorven
# would refuse, a list that does not exist or is a directory, an OUTPUT that
# is a directory, two calls that write one file, a ";" in a value of one
# file or name, a generator expression in OUTPUT or APPLICATION, and a path
# or application name the build's rules cannot carry (one that sh or make
# would take for a pattern of file names among them) stop the configure
# instead, where the calls are named. No name, path or option is ever read
# as CMake code.
# TARGET names a target that exists: building it writes the file first.
# DEPENDS names more files or targets the file is written again after.
# CHECK runs xdclint on the list first, with CHECK_OPTIONS (-W<kind>,
# -Wno-<kind>, ...): its warnings show in the build log in compiler form and
# fail the target. A -W option that names no kind of xdclint stops the
# configure.
#
# qorven_install_xdc_data(<name> DESTINATION <dir> [COMPONENT <component>])
#
# Installs the file the target <name> of qorven_add_xdc_data writes into
# <dir> (relative to the install prefix), in <component> when given. A
# target added with EXCLUDE_FROM_ALL must be built before the install.
include_guard(GLOBAL)

# The line of the call that named the target <name> in <file>, or "" when
# the file does not show it once: a function is not told its caller's line,
# and a message from a deferred call shows none.
function(_qorven_xdc_call_line file name out)
  set(${out} "" PARENT_SCOPE)
  if(NOT EXISTS "${file}")
    return()
  endif()
  file(READ "${file}" text)
  # Command names are case-blind; lowering leaves every byte where it was.
  string(TOLOWER "${text}" text)
  string(TOLOWER "${name}" name)
  string(REGEX REPLACE "([][+.*?^$()|\\\\])" "\\\\\\1" name "${name}")
  # A call stands first on its line: one that a comment names follows its "#".
  set(call "(^|\n)[ \t]*qorven_add_xdc_data[ \t]*\\([ \t\r\n]*\"?${name}\"?[ \t\r\n)]")
  string(REGEX MATCHALL "${call}" calls "${text}")
  list(LENGTH calls count)
  if(NOT count EQUAL 1)
    return()
  endif()
  string(REGEX MATCH "${call}" found "${text}")
  string(FIND "${text}" "${found}" at)
  string(SUBSTRING "${text}" 0 ${at} before)
  string(REGEX MATCHALL "\n" breaks "${before}\n")
  list(LENGTH breaks line)
  if(found MATCHES "^\n")
    math(EXPR line "${line} + 1")
  endif()
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

# A value the build's rules cannot carry as it stands, refused with <what>
# in the message of the call <where>: the build would fail, or read another
# file. <as> is FILE for a path a rule names, OUTPUT for the one it writes,
# ARGUMENT for a command's argument alone.
function(_qorven_refuse_xdc_value where what value as)
  set(refused "")
  set(why "the rules of a ${CMAKE_GENERATOR} build cannot carry")
  string(GENEX_STRIP "${value}" plain)
  # A build tool reads its rules a line at a time.
  if(value MATCHES "[\r\n]")
    set(refused "a line break")
  # CMake leaves "$(" to the build tool, as the start of a variable of its own.
  elseif(value MATCHES "[$][(]")
    set(refused "\"$(\"")
  # Outside Windows the build runs its commands with sh, and CMake quotes no
  # word for its "?" or "[" alone: sh would take the name for a pattern and
  # give the command whatever file matches it. bash, the sh of some systems,
  # also makes several words of a "{a,b}" or "{1..3}".
  elseif(NOT CMAKE_HOST_WIN32 AND value MATCHES "([?[])")
    set(refused "\"${CMAKE_MATCH_1}\"")
  elseif(NOT CMAKE_HOST_WIN32 AND value MATCHES "[{][^{}]*(,|[.][.])[^{}]*[}]")
    set(refused "\"{\" and \"}\" around \"${CMAKE_MATCH_1}\"")
  # The rest only in the files of a rule.
  elseif(as STREQUAL "ARGUMENT")
  # CMake's own refusal would come after the configure, once it is done;
  # a generator expression is left to it.
  elseif(as STREQUAL "OUTPUT" AND plain MATCHES "([#<>])")
    set(refused "\"${CMAKE_MATCH_1}\"")
    set(why "CMake allows in no custom command's output")
  # Make and Ninja split a rule's files at a "|" that CMake leaves as it is.
  elseif(value MATCHES "[|]")
    set(refused "\"|\"")
  # Outside Windows a "\" is part of a name, but CMake makes it a "/" in
  # the build's rules.
  elseif(NOT CMAKE_HOST_WIN32 AND value MATCHES "[\\]")
    set(refused "\"\\\"")
  # Make ends a target's name at a ":" or a tab; on Windows a ":" follows the
  # drive's letter, which CMake writes for make as it must. Make also reads
  # a rule's files as patterns, so "a*.txt" would stand for every match.
  elseif(CMAKE_GENERATOR MATCHES "Makefiles" AND value MATCHES "\t")
    set(refused "a tab")
  elseif(CMAKE_GENERATOR MATCHES "Makefiles" AND value MATCHES "([*?[])")
    set(refused "\"${CMAKE_MATCH_1}\"")
  elseif(CMAKE_GENERATOR MATCHES "Makefiles" AND NOT CMAKE_HOST_WIN32 AND value MATCHES ":")
    set(refused "\":\"")
  endif()
  if(NOT refused STREQUAL "")
    message(FATAL_ERROR "${where}: ${what} ${value} holds ${refused}, which ${why}")
  endif()
endfunction()

# The lists that were neither there nor made by the build when their call
# was read, and those that are directories. Called at the end of the
# configure, when every directory has had its say: a custom command in a
# directory added after the call may be what makes the list. Each check is
# read from global properties numbered in the order of the calls, never from
# code put together from its text.
function(_qorven_check_xdc_lists)
  get_property(count GLOBAL PROPERTY QORVEN_XDC_LIST_CHECKS)
  get_property(checked GLOBAL PROPERTY QORVEN_XDC_LIST_CHECKED)
  if(NOT checked)
    set(checked 0)
  endif()
  while(checked LESS count)
    math(EXPR checked "${checked} + 1")
    set_property(GLOBAL PROPERTY QORVEN_XDC_LIST_CHECKED ${checked})
    foreach(field WHERE NAME KEYWORD LIST FILE)
      get_property(${field} GLOBAL PROPERTY "QORVEN_XDC_LIST_CHECK_${field} ${checked}")
    endforeach()
    if(IS_DIRECTORY "${LIST}")
      set(problem "is a directory")
    elseif(EXISTS "${LIST}")
      continue()
    else()
      set(problem "does not exist")
      # A custom command marks its outputs GENERATED in its own directory,
      # where another directory does not see it, so every directory is asked.
      set(directories "${CMAKE_SOURCE_DIR}")
      set(generated FALSE)
      while(directories AND NOT generated)
        list(POP_FRONT directories directory)
        get_property(generated SOURCE "${LIST}" DIRECTORY "${directory}" PROPERTY GENERATED)
        get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
        list(APPEND directories ${subdirectories})
      endwhile()
      if(generated)
        continue()
      endif()
    endif()
    _qorven_xdc_call_line("${FILE}" "${NAME}" line)
    if(line)
      set(place "${FILE}:${line}")
    else()
      set(place "${FILE}")
    endif()
    message(FATAL_ERROR "${WHERE}: the ${KEYWORD} list ${LIST} ${problem} (the call is at "
                        "${place})")
  endwhile()
endfunction()

function(qorven_add_xdc_data name)
  set(where "qorven_add_xdc_data(${name})")
  cmake_parse_arguments(PARSE_ARGV 1 xdc
                        "MT_SAFE;SMP_ALL;MT_UNSAFE;PREEMPTIBLE;EXCLUDE_FROM_ALL;CHECK"
                        "FUNNEL;SMP_LIST;APPLICATION;OUTPUT;OUTPUT_VARIABLE;TARGET"
                        "CHECK_OPTIONS;DEPENDS")
  if(DEFINED xdc_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${where}: unknown arguments: ${xdc_UNPARSED_ARGUMENTS}")
  endif()
  foreach(keyword FUNNEL SMP_LIST OUTPUT OUTPUT_VARIABLE APPLICATION TARGET DEPENDS)
    if(keyword IN_LIST xdc_KEYWORDS_MISSING_VALUES)
      message(FATAL_ERROR "${where}: ${keyword} needs a value")
    endif()
  endforeach()
  # One file or name each: CMake would split a value at its ";" into two,
  # for the build to fail on later.
  if(name MATCHES ";")
    message(FATAL_ERROR "${where}: the target name holds a \";\", which CMake takes for the "
                        "end of a list item")
  endif()
  foreach(keyword FUNNEL SMP_LIST APPLICATION OUTPUT OUTPUT_VARIABLE TARGET)
    if(xdc_${keyword} MATCHES ";")
      message(FATAL_ERROR "${where}: ${keyword} ${xdc_${keyword}} holds a \";\", which CMake "
                          "takes for the end of a list item")
    endif()
  endforeach()
  # Before CMake 3.31 an empty value leaves its variable undefined: a keyword
  # among the arguments counts as given all the same.
  foreach(keyword FUNNEL SMP_LIST APPLICATION OUTPUT OUTPUT_VARIABLE)
    if(keyword IN_LIST ARGN AND NOT DEFINED xdc_${keyword})
      set(xdc_${keyword} "")
    endif()
  endforeach()
  if(DEFINED xdc_OUTPUT_VARIABLE AND xdc_OUTPUT_VARIABLE STREQUAL "")
    message(FATAL_ERROR "${where}: OUTPUT_VARIABLE needs a variable name, not an empty one")
  endif()
  foreach(keyword FUNNEL SMP_LIST OUTPUT)
    if(DEFINED xdc_${keyword} AND xdc_${keyword} STREQUAL "")
      message(FATAL_ERROR "${where}: ${keyword} needs a file name, not an empty one")
    endif()
  endforeach()
  if(DEFINED xdc_TARGET)
    if(NOT TARGET "${xdc_TARGET}")
      message(FATAL_ERROR "${where}: TARGET ${xdc_TARGET} is not a target: it must be added "
                          "before this call")
    endif()
    # An alias stands for its target; an imported one is built elsewhere,
    # so building it here cannot write the file.
    get_target_property(attach_to "${xdc_TARGET}" ALIASED_TARGET)
    if(NOT attach_to)
      set(attach_to "${xdc_TARGET}")
    endif()
    get_target_property(imported "${attach_to}" IMPORTED)
    if(imported)
      message(FATAL_ERROR "${where}: TARGET ${xdc_TARGET} is imported: only a target this "
                          "project builds can write the file")
    endif()
  endif()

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

  # The file's path is needed here, for OUTPUT_VARIABLE, XDC_OUTPUT and the
  # one writer of each file; and an application name goes into the file as
  # it is given, so neither may wait for the build to be evaluated.
  foreach(keyword OUTPUT APPLICATION)
    if(DEFINED xdc_${keyword})
      string(GENEX_STRIP "${xdc_${keyword}}" plain)
      if(NOT plain STREQUAL xdc_${keyword})
        message(FATAL_ERROR "${where}: ${keyword} ${xdc_${keyword}} holds a generator expression, "
                            "which it cannot be: its value is needed as it stands when the "
                            "project is configured")
      endif()
    endif()
  endforeach()
  if(DEFINED xdc_OUTPUT)
    cmake_path(ABSOLUTE_PATH xdc_OUTPUT BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
               NORMALIZE OUTPUT_VARIABLE output)
  else()
    set(output "${CMAKE_CURRENT_BINARY_DIR}/${name}.xdc")
  endif()
  _qorven_refuse_xdc_value("${where}" "OUTPUT" "${output}" OUTPUT)
  if(output MATCHES "/$" OR IS_DIRECTORY "${output}")
    message(FATAL_ERROR "${where}: OUTPUT ${output} is a directory: it must name the file to write")
  endif()

  # Options first: qorven's options end at its first file name.
  set(options "")
  foreach(keyword MT_SAFE FUNNEL SMP_ALL SMP_LIST MT_UNSAFE PREEMPTIBLE)
    if(keyword IN_LIST given)
      list(APPEND options ${letter_${keyword}})
    endif()
  endforeach()
  # Attached, so that a name beginning with "-" stays a name, and in a
  # variable of its own, as a path is. An empty name has to be an argument
  # of its own, which no list can carry: it is added to the command below.
  set(application "")
  if(DEFINED xdc_APPLICATION AND NOT xdc_APPLICATION STREQUAL "")
    _qorven_refuse_xdc_value("${where}" "APPLICATION" "${xdc_APPLICATION}" ARGUMENT)
    set(application "-a${xdc_APPLICATION}")
  endif()

  # The list and each other path in a variable of its own, expanded alone:
  # CMake joins the items of a list across an unmatched "[" or "]" in one.
  set(list_file "")
  set(depends "$<TARGET_FILE:qorven::qorven>" ${xdc_DEPENDS})
  foreach(keyword FUNNEL SMP_LIST)
    if(DEFINED xdc_${keyword})
      string(GENEX_STRIP "${xdc_${keyword}}" plain)
      if(NOT plain STREQUAL xdc_${keyword})
        # Its path is known only when the build runs; qorven says then if
        # it is missing.
        set(list_file "${xdc_${keyword}}")
      else()
        cmake_path(ABSOLUTE_PATH xdc_${keyword} BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
                   NORMALIZE OUTPUT_VARIABLE list)
        _qorven_refuse_xdc_value("${where}" "the ${keyword} list" "${list}" FILE)
        if(list STREQUAL output)
          message(FATAL_ERROR "${where}: OUTPUT is the list file ${list}: writing the XDC data "
                              "would destroy the list")
        endif()
        # Found at configure rather than by a failed build later, once every
        # directory has been read: a list the build itself makes may be
        # marked GENERATED by a directory added after this call.
        get_property(count GLOBAL PROPERTY QORVEN_XDC_LIST_CHECKS)
        if(NOT count)
          set(count 0)
        endif()
        math(EXPR count "${count} + 1")
        set_property(GLOBAL PROPERTY QORVEN_XDC_LIST_CHECKS ${count})
        foreach(field WHERE NAME KEYWORD LIST)
          string(TOLOWER "${field}" variable)
          set_property(GLOBAL PROPERTY "QORVEN_XDC_LIST_CHECK_${field} ${count}"
                       "${${variable}}")
        endforeach()
        set_property(GLOBAL PROPERTY "QORVEN_XDC_LIST_CHECK_FILE ${count}"
                     "${CMAKE_CURRENT_LIST_FILE}")
        # A fixed call without arguments: those of a deferred call are read
        # as code when it runs.
        cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _qorven_check_xdc_lists)
        set(list_file "${list}")
      endif()
    endif()
  endforeach()

  # One file, one call: a second writer would race the first in the build
  # and CMake's own message names neither call.
  get_property(writer GLOBAL PROPERTY "QORVEN_XDC_WRITER ${output}")
  if(writer)
    message(FATAL_ERROR "${where}: OUTPUT ${output} is already written by ${writer}: two calls "
                        "cannot write one file")
  endif()
  set_property(GLOBAL PROPERTY "QORVEN_XDC_WRITER ${output}"
               "${where} in ${CMAKE_CURRENT_LIST_FILE}")

  # The list checked before it is written from.
  set(check "")
  set(check_file "")
  set(check_depends "")
  if(xdc_CHECK)
    if(list_file STREQUAL "")
      message(FATAL_ERROR "${where}: CHECK needs a list to check (FUNNEL or SMP_LIST)")
    endif()
    # The kinds xdclint's -W options name, as its help lists them, so that a
    # misspelt CHECK_OPTIONS stops the configure rather than a build: the
    # commands may not be built yet. XdclintKinds.KnownToTheCMakeFunction
    # holds this list to the checker's own.
    set(QORVEN_XDCLINT_KINDS
        edge-blank blank-name indented-comment bom dropped-text empty-name zero-byte ctrl-z
        stray-cr cr-line-ends long-line duplicate invalid-utf8 control-char not-identifier
        unused-suppression)
    # -W alone and -Wno-all name no kind either.
    list(JOIN QORVEN_XDCLINT_KINDS " " kinds)
    foreach(option IN LISTS xdc_CHECK_OPTIONS)
      if(option STREQUAL "-Wall" OR NOT option MATCHES "^-W(no-)?(.*)$")
        continue()
      elseif("${CMAKE_MATCH_2}" STREQUAL "" OR "${CMAKE_MATCH_2}" STREQUAL "all")
        message(FATAL_ERROR "${where}: CHECK_OPTIONS ${option}: xdclint takes -W<kind>, "
                            "-Wno-<kind> and -Wall (its kinds: ${kinds})")
      elseif(NOT CMAKE_MATCH_2 IN_LIST QORVEN_XDCLINT_KINDS)
        message(FATAL_ERROR "${where}: CHECK_OPTIONS ${option}: xdclint has no kind "
                            "${CMAKE_MATCH_2} (its kinds: ${kinds})")
      endif()
    endforeach()
    set(check COMMAND qorven::xdclint ${xdc_CHECK_OPTIONS} --)
    set(check_file "${list_file}")
    set(check_depends "$<TARGET_FILE:qorven::xdclint>")
  elseif(DEFINED xdc_CHECK_OPTIONS)
    message(FATAL_ERROR "${where}: CHECK_OPTIONS is given without CHECK")
  endif()

  cmake_path(GET output PARENT_PATH output_dir)
  set(comment "Writing XDC data ${output}")
  # Run from the current source directory, where a list given by a relative
  # generator expression is found, as every relative source of CMake is:
  # every other path the commands are given is absolute.
  set(run_from "${CMAKE_CURRENT_SOURCE_DIR}")
  if(DEFINED xdc_APPLICATION AND xdc_APPLICATION STREQUAL "")
    add_custom_command(OUTPUT "${output}"
                       COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_dir}"
                       ${check} ${check_file}
                       COMMAND qorven::qorven ${options} -a "" ${list_file} "${output}"
                       DEPENDS ${depends} ${list_file} ${check_depends}
                       WORKING_DIRECTORY "${run_from}"
                       COMMENT "${comment}" VERBATIM)
  else()
    add_custom_command(OUTPUT "${output}"
                       COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_dir}"
                       ${check} ${check_file}
                       COMMAND qorven::qorven ${options} ${application} ${list_file} "${output}"
                       DEPENDS ${depends} ${list_file} ${check_depends}
                       WORKING_DIRECTORY "${run_from}"
                       COMMENT "${comment}" VERBATIM)
  endif()
  set(all ALL)
  if(xdc_EXCLUDE_FROM_ALL)
    set(all "")
  endif()
  add_custom_target(${name} ${all} DEPENDS "${output}")
  set_target_properties(${name} PROPERTIES XDC_OUTPUT "${output}")
  if(DEFINED xdc_TARGET)
    # As a dependency rather than a source, so that it works for a target of
    # any kind and in any directory.
    add_dependencies(${attach_to} ${name})
  endif()
  if(DEFINED xdc_OUTPUT_VARIABLE)
    set(${xdc_OUTPUT_VARIABLE} "${output}" PARENT_SCOPE)
  endif()
endfunction()

function(qorven_install_xdc_data name)
  set(where "qorven_install_xdc_data(${name})")
  cmake_parse_arguments(PARSE_ARGV 1 xdc "" "DESTINATION;COMPONENT" "")
  if(DEFINED xdc_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${where}: unknown arguments: ${xdc_UNPARSED_ARGUMENTS}")
  endif()
  foreach(keyword DESTINATION COMPONENT)
    if(keyword IN_LIST xdc_KEYWORDS_MISSING_VALUES)
      message(FATAL_ERROR "${where}: ${keyword} needs a value")
    endif()
  endforeach()
  if(NOT DEFINED xdc_DESTINATION)
    message(FATAL_ERROR "${where}: DESTINATION <dir> is needed")
  endif()
  if(NOT TARGET ${name})
    message(FATAL_ERROR "${where}: there is no target ${name}; qorven_add_xdc_data(${name} ...) "
                        "must come first")
  endif()
  get_target_property(output ${name} XDC_OUTPUT)
  # Compared, not taken as a truth value: a path may end in "-NOTFOUND".
  if(output STREQUAL "output-NOTFOUND")
    message(FATAL_ERROR "${where}: the target ${name} was not made by qorven_add_xdc_data")
  endif()
  set(component "")
  if(DEFINED xdc_COMPONENT)
    set(component COMPONENT "${xdc_COMPONENT}")
  endif()
  install(FILES "${output}" DESTINATION "${xdc_DESTINATION}" ${component})
endfunction()
