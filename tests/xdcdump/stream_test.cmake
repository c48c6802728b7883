# xdcdump on streams that never end must end: those that are no XDC data
# stop at their header and say why, not follow the random counts and sizes
# after it; those of endless bags stop at the limit of problems:
#   cmake -DXDCDUMP=... -P stream_test.cmake
# Each row: a command whose output is the stream (or "-" for a device read
# by name), and the device. A run that reads on is stopped by the timeout; one
# that prints on is stopped by the bound of what is kept of it.
cmake_minimum_required(VERSION 3.20)

# What is kept of a run's messages: past it head ends, and xdcdump with it on
# the broken pipe, so a run printing without end fills no memory. The right
# messages are a few kilobytes.
set(BOUND 1048576)

# xdcdump run with ARGN after the commands in INPUT (a list of commands, each
# a list joined by "|", or nothing), its standard error (and its standard
# output when MERGED, else nothing) held to the bound in OUT_VAR, its status
# in STATUS_VAR.
function(run_xdcdump out_var status_var merged input)
  if(merged)
    set(streams "2>&1")
  else()
    set(streams "2>&1 >/dev/null")
  endif()
  set(commands "")
  foreach(command IN LISTS input)
    string(REPLACE "|" ";" words "${command}")
    list(APPEND commands COMMAND ${words})
  endforeach()
  list(LENGTH input at)
  execute_process(${commands}
                  COMMAND sh -c "exec \"$0\" \"$@\" ${streams}" "${XDCDUMP}" ${ARGN}
                  COMMAND head -c ${BOUND}
                  TIMEOUT 30 RESULTS_VARIABLE statuses OUTPUT_VARIABLE out)
  string(LENGTH "${out}" kept)
  if(NOT kept LESS BOUND)
    message(FATAL_ERROR "xdcdump ${ARGN} printed ${BOUND} bytes or more, the bound of what this "
                        "test keeps of a run: it was ended")
  endif()
  list(GET statuses ${at} status)
  set(${out_var} "${out}" PARENT_SCOPE)
  set(${status_var} "${status}" PARENT_SCOPE)
endfunction()

function(expect_stopped what status err)
  if(NOT status EQUAL 1 OR NOT err MATCHES
     "offset 0: BAGF magic is wrong\n.*offset 32: no XDC data file: the stream is not read past its header\n$")
    message(FATAL_ERROR "xdcdump on ${what}: ${status}\n${err}")
  endif()
endfunction()

# A device read by name.
if(EXISTS /dev/urandom)
  run_xdcdump(err status FALSE "" /dev/urandom)
  expect_stopped(/dev/urandom "${status}" "${err}")
endif()

# A pipe without end on standard input, in each form: "y\n" over and over
# promises a bag count and sizes of hundreds of megabytes.
find_program(YES yes)
if(YES)
  foreach(form "" --json --names)
    if(form STREQUAL "--json")
      # The problems are part of the document.
      run_xdcdump(out status TRUE "${YES}" ${form} -)
      if(NOT status EQUAL 1 OR NOT out MATCHES "\"offset\":32,\"message\":\"no XDC data file")
        message(FATAL_ERROR "xdcdump --json on an endless pipe: ${status}\n${out}")
      endif()
    else()
      run_xdcdump(err status FALSE "${YES}" ${form} -)
      expect_stopped("an endless pipe (${form})" "${status}" "${err}")
    endif()
  endforeach()
endif()

# A header that promises every bag, then zero bytes without end: each bag
# header of them is of an unknown kind, a problem each, so the run must stop
# at the limit of problems and say so last.
find_program(SH sh)
if(SH AND EXISTS /dev/zero)
  run_xdcdump(err status FALSE
              "${SH}|-c|printf 'BAGF\\002\\000\\000\\000\\377\\377\\377\\377' && cat /dev/zero" -)
  string(REGEX MATCHALL "\n" lines "${err}")
  list(LENGTH lines count)
  if(NOT status EQUAL 1 OR NOT count EQUAL 1001
     OR NOT err MATCHES "offset 80032: stopped after 1000 problems: the rest is not read\n$")
    message(FATAL_ERROR "xdcdump on an endless stream of bags: ${status}, ${count} lines\n${err}")
  endif()
endif()
