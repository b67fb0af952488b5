# The harnesses that run the real program hold their own tables of cases;
# CMake asks each for its list once, at configure time, so a case is declared
# in one place only. Debian's own Python is the one with the accessibility
# bindings.
set(VELKOR_HARNESS_PYTHON /usr/bin/python3)

# Sets out to the case names that `COMMAND... --list` prints, separated by
# ';', or to nothing (with a note) where the command's interpreter is missing.
function(velkor_list_cases out)
  list(GET ARGN 0 interpreter)
  if(NOT EXISTS ${interpreter})
    message(STATUS "${ARGN} left out: ${interpreter} not found")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  execute_process(
    COMMAND ${ARGN} --list
    OUTPUT_VARIABLE cases
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE listed)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "cannot list the cases of ${ARGN}")
  endif()
  list(GET ARGN -1 harness)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${harness})
  set(${out} ${cases} PARENT_SCOPE)
endfunction()

# The cases of a Python harness.
function(velkor_harness_cases out harness)
  velkor_list_cases(cases ${VELKOR_HARNESS_PYTHON} ${harness})
  set(${out} ${cases} PARENT_SCOPE)
endfunction()

# Adds a test PREFIX.CASE for every case of a Python harness, run as
#   harness ARGS... CASE
# with the labels, timeout and environment given; a case that exits with 77
# counts as skipped. EXCLUDE names cases this build leaves out.
function(velkor_add_harness_tests prefix harness)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "TIMEOUT" "ARGS;LABELS;ENVIRONMENT;EXCLUDE")
  velkor_harness_cases(cases ${harness})
  if(arg_EXCLUDE)
    list(REMOVE_ITEM cases ${arg_EXCLUDE})
  endif()
  foreach(case IN LISTS cases)
    add_test(NAME ${prefix}.${case}
      COMMAND ${VELKOR_HARNESS_PYTHON} ${harness} ${arg_ARGS} ${case})
    set_tests_properties(${prefix}.${case} PROPERTIES
      LABELS "${arg_LABELS}"
      TIMEOUT ${arg_TIMEOUT}
      SKIP_RETURN_CODE 77
      ENVIRONMENT "${arg_ENVIRONMENT}")
  endforeach()
endfunction()
