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
