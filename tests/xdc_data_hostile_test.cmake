# Builds tests/consumer/hostile from an install prefix with lists whose names
# hold what would break code put together from them, or a build tool's rules,
# and checks that each call either writes the file qorven writes when run by
# hand, or stops the configure with its message, which names the call and
# the line CMake shows it at; and that no name ever runs as code (no file
# PWNED appears):
#   cmake -DCONSUMER=tests/consumer -DQORVEN_PREFIX=... -DWORK_DIR=...
#         [-DGENERATOR=Ninja] -P xdc_data_hostile_test.cmake
# GENERATOR is Unix Makefiles unless given.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${WORK_DIR}")
set(source "${WORK_DIR}/source")
set(build "${WORK_DIR}/build")
set(qorven "${QORVEN_PREFIX}/bin/qorven")
if(NOT DEFINED GENERATOR)
  set(GENERATOR "Unix Makefiles")
endif()
file(COPY "${CONSUMER}/hostile/" DESTINATION "${source}")
set(apis "ozt_open\nozt_close\n")
# The end of each message of a path the build's rules cannot carry.
set(rules ", which the rules of a ${GENERATOR} build cannot carry")

# The line of each call in the project, as CMake's call stack shows it.
file(STRINGS "${source}/CMakeLists.txt" lines)
set(number 0)
foreach(text IN LISTS lines)
  math(EXPR number "${number} + 1")
  if(text MATCHES "qorven_add_xdc_data\\(\"?\\$?{?([a-zA-Z_]*[a-zA-Z])")
    set(line_${CMAKE_MATCH_1} ${number})
  endif()
endforeach()

# No file PWNED anywhere in the work directory, which the configure runs
# in: a name run as code would have written one.
function(no_code_ran what)
  file(GLOB_RECURSE made LIST_DIRECTORIES true "${WORK_DIR}/*")
  # Looked for in the text: the names break CMake's lists.
  if("${made}" MATCHES "/PWNED(;|$)")
    message(FATAL_ERROR "${what}: a list's name ran as code and wrote PWNED")
  endif()
endfunction()

# Configures the project from nothing with lists/ as it stands and the one
# option <define>: `configured` and `out` are the configure's.
function(configure define)
  file(REMOVE_RECURSE "${build}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${source}" -B "${build}" -G "${GENERATOR}"
                          "-DCMAKE_PREFIX_PATH=${QORVEN_PREFIX}" "${define}"
                  WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE configured
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  no_code_ran("configure ${define}")
  set(configured "${configured}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(build what)
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${build}" -j4 RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  no_code_ran("build ${what}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "build ${what} failed (${status}):\n${out}")
  endif()
endfunction()

# <made> is what qorven <option> writes from <list> when run by hand.
function(same_as_by_hand made option list)
  set(expected "${WORK_DIR}/expected.xdc")
  execute_process(COMMAND "${qorven}" ${option} "${list}" "${expected}" RESULT_VARIABLE status)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${made}" "${expected}"
                  RESULT_VARIABLE differs)
  if(NOT status EQUAL 0 OR differs)
    message(FATAL_ERROR "${made} is not what qorven ${option} writes from ${list}")
  endif()
endfunction()

# The configure stopped with the message of <call>, <message>, and its line
# <line> of the project's file.
function(refused what call message line)
  string(REGEX REPLACE "[ \n]+" " " flat "${out}")
  string(REGEX REPLACE "[ \n]+" " " message "${call}: ${message}")
  string(FIND "${flat}" "${message}" found)
  if(configured EQUAL 0 OR found EQUAL -1
     OR NOT flat MATCHES " CMakeLists.txt:${line} \\(qorven_add_xdc_data\\)")
    message(FATAL_ERROR "${what}: not refused with \"${message}\" at line ${line} "
                        "(${configured}):\n${out}")
  endif()
endfunction()

# Lists found by file(GLOB), each built by a call of its own: every name
# the rules of every generator carry. The one with "]]" sorts last: in the
# project's list of the names an unmatched "]" joins an item to the next.
function(globbed name)
  file(WRITE "${source}/lists/${name}" "${apis}")
  math(EXPR count "${count} + 1")
  set(count ${count} PARENT_SCOPE)
endfunction()
set(count 0)
globbed(" lead.txt")
globbed("tail .txt")
globbed("a b  c.txt")
globbed("-a.txt")
globbed("a)b.txt")
globbed("a(b.txt")
globbed("a$b.txt")
globbed("a$$b$.txt")
globbed("a\${HOME}b.txt")
globbed("a\${b.txt")
globbed("a\"b.txt")
globbed("a'b.txt")
globbed("a#b.txt")
globbed("a%b%.txt")
globbed("a&b.txt")
globbed("a<b>.txt")
globbed("a=b.txt")
globbed("a,b.txt")
globbed("a@b@.txt")
globbed("a`b`.txt")
globbed("a~b^!.txt")
globbed("ünï€.txt")
globbed("€]]) file(WRITE PWNED injected) #.txt")
configure("-UHOSTILE_LIST")
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configure with the globbed lists failed (${configured}):\n${out}")
endif()
build("with the globbed lists")
foreach(number RANGE 1 ${count})
  file(READ "${build}/globbed_${number}.list" name)
  same_as_by_hand("${build}/globbed_${number}.xdc" -f "${source}/${name}")
endforeach()

# A globbed list a rule cannot carry stops the configure, named as the
# project has it.
file(REMOVE_RECURSE "${source}/lists")
set(name "x]])\nfile(WRITE PWNED injected)\n#.txt")
globbed("${name}")
configure("-UHOSTILE_LIST")
refused("globbed list" "qorven_add_xdc_data(globbed_1)"
        "the FUNNEL list ${source}/lists/${name} holds a line break${rules}" ${line_globbed})
file(REMOVE_RECURSE "${source}/lists")

# A list given to one call as it stands: built when <generators> (a regular
# expression) does not match the generator, else refused with <message>.
function(named name generators message)
  file(WRITE "${source}/${name}" "${apis}")
  configure("-DHOSTILE_LIST=${name}")
  if(NOT generators STREQUAL "" AND GENERATOR MATCHES "${generators}")
    refused("list ${name}" "qorven_add_xdc_data(named)" "${message}" ${line_named})
  elseif(NOT configured EQUAL 0)
    message(FATAL_ERROR "configure with the list ${name} failed (${configured}):\n${out}")
  else()
    build("with the list ${name}")
    same_as_by_hand("${build}/named.xdc" -d "${source}/${name}")
  endif()
  file(REMOVE "${source}/${name}")
endfunction()
# Square brackets, which CMake's lists do not leave alone, and what would
# end a bracket argument.
named("a]]b.txt" "" "")
named("a]=]b.txt" "" "")
named("]].txt" "" "")
# What sh or make would take for a pattern of file names and replace with
# the names of the files it matches: a decoy that matches stands beside
# each, whose bytes the build would write.
file(WRITE "${source}/a1b.txt" "decoy\n")
file(WRITE "${source}/a1.txt" "decoy\n")
file(WRITE "${source}/a1c.txt" "decoy\n")
named("a[1]b.txt" "." "the SMP_LIST list ${source}/a[1]b.txt holds \"[\"${rules}")
named("a[[b.txt" "." "the SMP_LIST list ${source}/a[[b.txt holds \"[\"${rules}")
named("a?b.txt" "." "the SMP_LIST list ${source}/a?b.txt holds \"?\"${rules}")
named("a{1,1c}.txt" "."
      "the SMP_LIST list ${source}/a{1,1c}.txt holds \"{\" and \"}\" around \",\"${rules}")
named("a{1..2}.txt" "."
      "the SMP_LIST list ${source}/a{1..2}.txt holds \"{\" and \"}\" around \"..\"${rules}")
# CMake quotes a "*" for sh, but make reads it in the rule's files.
named("a*b.txt" "Makefiles" "the SMP_LIST list ${source}/a*b.txt holds \"*\"${rules}")
# Braces that make no words of their own.
named("a{b}c.txt" "" "")
set(name "x]])\nfile(WRITE PWNED injected)\n#.txt")
named("${name}" "." "the SMP_LIST list ${source}/${name} holds a line break${rules}")
named("a\nb.txt" "." "the SMP_LIST list ${source}/a\nb.txt holds a line break${rules}")
named("a\rb.txt" "." "the SMP_LIST list ${source}/a\rb.txt holds a line break${rules}")
named("a;b.txt" "."
      "SMP_LIST a;b.txt holds a \";\", which CMake takes for the end of a list item")
named("a\\b.txt" "." "the SMP_LIST list ${source}/a\\b.txt holds \"\\\"${rules}")
named("a$(HOME)b.txt" "." "the SMP_LIST list ${source}/a$(HOME)b.txt holds \"$(\"${rules}")
named("a|b.txt" "." "the SMP_LIST list ${source}/a|b.txt holds \"|\"${rules}")
# What only make cannot carry.
named("a\tb.txt" "Makefiles" "the SMP_LIST list ${source}/a\tb.txt holds a tab${rules}")
named("a:b.txt" "Makefiles" "the SMP_LIST list ${source}/a:b.txt holds \":\"${rules}")

# An APPLICATION or OUTPUT given as it stands: the file is written when
# <generators> does not match the generator, else the call is refused with
# <message>. The call is the one of target application or output.
function(given keyword value generators message)
  string(TOLOWER "${keyword}" call)
  configure("-DHOSTILE_${keyword}=${value}")
  if(NOT generators STREQUAL "" AND GENERATOR MATCHES "${generators}")
    refused("${keyword} ${value}" "qorven_add_xdc_data(${call})" "${message}" ${line_${call}})
    return()
  elseif(NOT configured EQUAL 0)
    message(FATAL_ERROR "configure with ${keyword} ${value} failed (${configured}):\n${out}")
  endif()
  build("with ${keyword} ${value}")
  set(expected "${WORK_DIR}/expected.xdc")
  if(keyword STREQUAL "APPLICATION")
    set(made "${build}/application.xdc")
    execute_process(COMMAND "${qorven}" -n "-a${value}" "${expected}" RESULT_VARIABLE status)
  else()
    set(made "${build}/${value}")
    execute_process(COMMAND "${qorven}" -n "${expected}" RESULT_VARIABLE status)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${made}" "${expected}"
                  RESULT_VARIABLE differs)
  if(NOT status EQUAL 0 OR differs)
    message(FATAL_ERROR "${made} is not what qorven writes for ${keyword} ${value}")
  endif()
endfunction()
# Of an application name, only what a command's argument cannot carry
# stops the call, not what a rule's files cannot.
given(APPLICATION "Edi]tor]]" "" "")
given(APPLICATION "Ed]i[tor]]" "." "APPLICATION Ed]i[tor]] holds \"[\"${rules}")
given(APPLICATION "Edit?r" "." "APPLICATION Edit?r holds \"?\"${rules}")
given(APPLICATION "a\"b'c `d` #e \${f} $g %h% &i <j> |k \\l :m\tn" "" "")
given(APPLICATION "a$(HOME)b" "." "APPLICATION a$(HOME)b holds \"$(\"${rules}")
given(APPLICATION "a\nb" "." "APPLICATION a\nb holds a line break${rules}")
# An OUTPUT is a file of a rule, as a list is.
given(OUTPUT "o]]x $b \"c'%d%*.xdc" "Makefiles" "OUTPUT ${build}/o]]x $b \"c'%d%*.xdc holds \"*\"${rules}")
given(OUTPUT "o]]x[ $b.xdc" "." "OUTPUT ${build}/o]]x[ $b.xdc holds \"[\"${rules}")
given(OUTPUT "sub ]=]/\${o}.xdc" "" "")
given(OUTPUT "o|x.xdc" "." "OUTPUT ${build}/o|x.xdc holds \"|\"${rules}")
given(OUTPUT "o\nx.xdc" "." "OUTPUT ${build}/o\nx.xdc holds a line break${rules}")
# What CMake takes for no output's name.
given(OUTPUT "o#x.xdc" "."
      "OUTPUT ${build}/o#x.xdc holds \"#\", which CMake allows in no custom command's output")
given(OUTPUT "o<x>.xdc" "."
      "OUTPUT ${build}/o<x>.xdc holds \"<\", which CMake allows in no custom command's output")

# A target's name with a ";".
configure("-DHOSTILE_NAME=a;b")
refused("target name" "qorven_add_xdc_data(a;b)"
        "the target name holds a \";\", which CMake takes for the end of a list item"
        ${line_HOSTILE_NAME})
file(REMOVE_RECURSE "${WORK_DIR}")
