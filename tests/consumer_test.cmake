# Builds tests/consumer against qorven, builds its EXCLUDE_FROM_ALL target by
# name and the target one call is attached to, installs it whole and by
# component, rebuilds it after its list, one more input and then qorven
# change, and breaks one call to see the build fail:
#   cmake -DCONSUMER=tests/consumer -DWORK_DIR=... -DXDCDUMP=...
#         (-DQORVEN_PREFIX=<install prefix> | -DQORVEN_SOURCE_DIR=<sources>)
#         [-DGENERATOR=Ninja] [-DTOUCH_QORVEN=OFF] -P consumer_test.cmake
# Every file is compared with the one the same qorven writes when run by hand
# with the options its call stands for, and read back by xdcdump.
# TOUCH_QORVEN=OFF leaves the qorven of a system install alone; GENERATOR
# is CMake's default one unless given.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${WORK_DIR}")
set(source "${WORK_DIR}/source")
set(build "${WORK_DIR}/build")
# A copy, so the test can change the list.
file(COPY "${CONSUMER}/" DESTINATION "${source}")

if(DEFINED QORVEN_SOURCE_DIR)
  set(way -DQORVEN_SOURCE_DIR=${QORVEN_SOURCE_DIR})
  set(qorven "${build}/qorven/qorven")
else()
  set(way -DCMAKE_PREFIX_PATH=${QORVEN_PREFIX})
  set(qorven "${QORVEN_PREFIX}/bin/qorven")
endif()
if(DEFINED GENERATOR)
  list(APPEND way -G "${GENERATOR}")
endif()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}")
  endif()
endfunction()

function(build_consumer)
  run("configure" ${CMAKE_COMMAND} -S "${source}" -B "${build}" ${way} ${ARGN})
  run("build" ${CMAKE_COMMAND} --build "${build}" -j4)
endfunction()

# Each file the consumer writes, the options its call stands for, and its
# list (-). The call with an empty application name is the row marked "empty
# application", since an empty argument cannot travel in a list.
set(cases
  "funnel.xdc|-f -p -aEditor|apis.txt"
  "module/module_funnel.xdc|-f -u|module/module_apis.txt"
  "smp_list.xdc|-d -u|apis.txt"
  "data/mt_safe.xdc|-n -p|-"
  "smp_all.xdc|-b -p|-|empty application"
  "unsafe_tool.xdc|-u -a-Tool|-"
  "header_only.xdc||-"
  "copies/by_variable.xdc|-f -p -aEditor|apis.txt"
  "copies/by_property.xdc|-n -p|-"
  "checked.xdc|-f|apis.txt"
  "with_depends.xdc|-b|-"
  "from_generated.xdc|-f|apis.txt"
  "from_genex.xdc|-d|apis.txt")

function(check_outputs)
  foreach(case IN LISTS cases)
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 file)
    list(GET case 1 options)
    list(GET case 2 list)
    separate_arguments(options)
    set(files "")
    if(NOT list STREQUAL "-")
      set(files "${source}/${list}")
    endif()
    set(made "${build}/${file}")
    set(expected "${WORK_DIR}/expected.xdc")
    list(LENGTH case fields)
    # Not through run(), whose ARGN would drop the empty argument.
    if(fields EQUAL 4)
      execute_process(COMMAND "${qorven}" ${options} -a "" ${files} "${expected}"
                      RESULT_VARIABLE status)
    else()
      execute_process(COMMAND "${qorven}" ${options} ${files} "${expected}"
                      RESULT_VARIABLE status)
    endif()
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "qorven ${options} for ${file} failed: ${status}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${made}" "${expected}"
                    RESULT_VARIABLE differs)
    if(differs)
      message(FATAL_ERROR "${made} is not what qorven ${options} writes")
    endif()
    # What is kept of the dump, a few hundred bytes, is held to 1 MiB: past
    # it head ends, and xdcdump with it on the broken pipe.
    execute_process(COMMAND "${XDCDUMP}" "${made}" COMMAND head -c 1048576 TIMEOUT 60
                    RESULTS_VARIABLE statuses OUTPUT_VARIABLE dump)
    list(GET statuses 0 status)
    if(NOT status EQUAL 0 OR NOT dump MATCHES "\nvalid\n$")
      message(FATAL_ERROR "xdcdump ${made}: ${status}\n${dump}")
    endif()
    if(NOT list STREQUAL "-")
      file(STRINGS "${source}/${list}" names REGEX "^[^#]")
      foreach(name IN LISTS names)
        if(NOT dump MATCHES "api: \"${name}\"")
          message(FATAL_ERROR "xdcdump ${made} shows no ${name}:\n${dump}")
        endif()
      endforeach()
    endif()
  endforeach()
endfunction()

build_consumer()
# A multi-config generator builds into a directory of the configuration, by
# default the first, Debug.
if(DEFINED QORVEN_SOURCE_DIR AND NOT EXISTS "${qorven}")
  set(qorven "${build}/qorven/Debug/qorven")
endif()
check_outputs()

# EXCLUDE_FROM_ALL: not written by the default build, written when its
# target is built, or the target it is attached to.
foreach(pair "on_demand|on_demand.xdc|-n" "bundle|attached.xdc|-n")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 target)
  list(GET pair 1 file)
  list(GET pair 2 options)
  if(EXISTS "${build}/${file}")
    message(FATAL_ERROR "${file}, EXCLUDE_FROM_ALL, was written by the default build")
  endif()
  run("build ${target}" ${CMAKE_COMMAND} --build "${build}" --target ${target})
  list(APPEND cases "${file}|${options}|-")
  check_outputs()
endforeach()

# qorven_install_xdc_data: everything, then one component alone.
set(installed "${WORK_DIR}/installed")
run("install" ${CMAKE_COMMAND} --install "${build}" --prefix "${installed}")
foreach(pair "funnel.xdc|funnel.xdc" "module_funnel.xdc|module/module_funnel.xdc")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 made)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${installed}/lib/ozt/${file}"
                          "${build}/${made}" RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "the installed lib/ozt/${file} is not ${build}/${made}")
  endif()
endforeach()
file(REMOVE_RECURSE "${installed}")
run("install component xdc" ${CMAKE_COMMAND} --install "${build}" --prefix "${installed}"
    --component xdc)
file(GLOB_RECURSE component_files RELATIVE "${installed}" "${installed}/*")
if(NOT component_files STREQUAL "lib/ozt/funnel.xdc")
  message(FATAL_ERROR "the component xdc installed: ${component_files}")
endif()

# A change must be seen as newer than the files just built, and file times
# can be as coarse as a second.
function(wait_for_a_later_time)
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
endfunction()

# A changed list is written again, and so are the lists the build makes
# from it.
wait_for_a_later_time()
file(APPEND "${source}/apis.txt" "ozt_seek\n")
build_consumer()
check_outputs()

# So is a file after one more input it DEPENDS on: garbage left in it must go.
file(WRITE "${build}/with_depends.xdc" "garbage")
wait_for_a_later_time()
file(APPEND "${source}/version.txt" "2\n")
build_consumer()
check_outputs()


# So is every file when qorven changes: garbage left in them must go.
if(NOT DEFINED TOUCH_QORVEN OR TOUCH_QORVEN)
  foreach(file funnel.xdc header_only.xdc)
    file(WRITE "${build}/${file}" "garbage")
  endforeach()
  wait_for_a_later_time()
  file(TOUCH "${qorven}")
  build_consumer()
  check_outputs()
endif()

# Configures the consumer with one more call, which must be accepted, and
# builds it: `status` and `out` are the build's. Not through run(), whose
# ARGN would split the call at its ";".
function(build_with_extra_call call)
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${source}" -B "${build}"
                          "-DCONSUMER_EXTRA_CALL=${call}" RESULT_VARIABLE configured
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT configured EQUAL 0)
    message(FATAL_ERROR "configure with qorven_add_xdc_data(extra ${call}) failed "
                        "(${configured}):\n${out}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${build}" RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(status "${status}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
endfunction()

# qorven's failure fails the build (a directory as the list, which only the
# build can tell when a generator expression gives it), and the next
# build fails again rather than taking the file for up to date.
foreach(attempt first second)
  build_with_extra_call("FUNNEL;$<1:.>")
  if(status EQUAL 0 OR NOT out MATCHES "Is a directory")
    message(FATAL_ERROR "${attempt} build with an unreadable list: ${status}\n${out}")
  endif()
endforeach()
build_consumer(-UCONSUMER_EXTRA_CALL)

# A list given as a generator expression is checked when the build runs:
# one that is not there fails the build, which names it (the build tool
# finds no rule to make it).
build_with_extra_call("FUNNEL;$<1:${source}/no_such_list.txt>")
string(FIND "${out}" "${source}/no_such_list.txt" found)
if(status EQUAL 0 OR found EQUAL -1)
  message(FATAL_ERROR "build with a missing list as a generator expression: ${status}\n${out}")
endif()
# A relative one is found from the current source directory, as CMake finds
# every relative source.
function(check_relative_genex_list)
  build_with_extra_call("FUNNEL;$<1:apis.txt>")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "build with a relative list as a generator expression: "
                        "${status}\n${out}")
  endif()
  set(cases "extra.xdc|-f|apis.txt")
  check_outputs()
  # The checks below look for a file this call would leave behind.
  file(REMOVE "${build}/extra.xdc")
endfunction()
check_relative_genex_list()
build_consumer(-UCONSUMER_EXTRA_CALL)

# A call with CHECK fails on a list xdclint warns of, showing the warning in
# compiler form, line and caret included, and writes nothing; its
# CHECK_OPTIONS turn the kind off, and then the file is written.
file(WRITE "${source}/blank.txt" "ozt_open\nOpenFile \n")
foreach(options "" "CHECK_OPTIONS;-Wno-edge-blank")
  set(call "FUNNEL;blank.txt;CHECK")
  if(NOT options STREQUAL "")
    string(APPEND call ";${options}")
  endif()
  build_with_extra_call("${call}")
  # Found as plain text: the build tree's path may hold "+" or other
  # characters a regular expression would take for its own.
  string(CONCAT warning "${source}/blank.txt:2:9: warning: trailing blank is part of the name "
                "\"OpenFile \" [-Wedge-blank]\n    2 | OpenFile␠\n      |         ^\n")
  string(FIND "${out}" "${warning}" found)
  if(options STREQUAL "")
    if(status EQUAL 0 OR found EQUAL -1 OR EXISTS "${build}/extra.xdc")
      message(FATAL_ERROR "build with a list xdclint warns of: ${status}\n${out}")
    endif()
  elseif(NOT status EQUAL 0 OR NOT EXISTS "${build}/extra.xdc")
    message(FATAL_ERROR "build with the warning turned off: ${status}\n${out}")
  endif()
endforeach()
build_consumer(-UCONSUMER_EXTRA_CALL)
file(REMOVE_RECURSE "${WORK_DIR}")
