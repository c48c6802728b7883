# xdcdump on streams that never end must end: those that are no XDC data
# stop at their header and say why, not follow the random counts and sizes
# after it; those of endless bags stop at the limit of problems:
#   cmake -DXDCDUMP=... -P stream_test.cmake
# Each row: a command whose output is the stream (or "-" for a device read
# by name), and the device. A run that reads on is stopped by the timeout.
cmake_minimum_required(VERSION 3.20)

function(expect_stopped what status err)
  if(NOT status EQUAL 1 OR NOT err MATCHES
     "offset 0: BAGF magic is wrong\n.*offset 32: no XDC data file: the stream is not read past its header\n$")
    message(FATAL_ERROR "xdcdump on ${what}: ${status}\n${err}")
  endif()
endfunction()

# A device read by name.
if(EXISTS /dev/urandom)
  execute_process(COMMAND "${XDCDUMP}" /dev/urandom TIMEOUT 30 RESULT_VARIABLE status
                  OUTPUT_QUIET ERROR_VARIABLE err)
  expect_stopped(/dev/urandom "${status}" "${err}")
endif()

# A pipe without end on standard input, in each form: "y\n" over and over
# promises a bag count and sizes of hundreds of megabytes.
find_program(YES yes)
if(YES)
  foreach(form "" --json --names)
    execute_process(COMMAND "${YES}" COMMAND "${XDCDUMP}" ${form} - TIMEOUT 30
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(form STREQUAL "--json")
      # The problems are part of the document.
      if(NOT status EQUAL 1 OR NOT out MATCHES "\"offset\":32,\"message\":\"no XDC data file")
        message(FATAL_ERROR "xdcdump --json on an endless pipe: ${status}\n${out}\n${err}")
      endif()
    else()
      expect_stopped("an endless pipe (${form})" "${status}" "${err}")
    endif()
  endforeach()
endif()

# A header that promises every bag, then zero bytes without end: each bag
# header of them is of an unknown kind, a problem each, so the run must stop
# at the limit of problems and say so last.
find_program(SH sh)
if(SH AND EXISTS /dev/zero)
  execute_process(
    COMMAND "${SH}" -c "printf 'BAGF\\002\\000\\000\\000\\377\\377\\377\\377'; cat /dev/zero"
    COMMAND "${XDCDUMP}" - TIMEOUT 30 RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
  string(REGEX MATCHALL "\n" lines "${err}")
  list(LENGTH lines count)
  if(NOT status EQUAL 1 OR NOT count EQUAL 1001
     OR NOT err MATCHES "offset 80032: stopped after 1000 problems: the rest is not read\n$")
    message(FATAL_ERROR "xdcdump on an endless stream of bags: ${status}, ${count} lines\n${err}")
  endif()
endif()
