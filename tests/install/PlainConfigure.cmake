# A plain `cmake -S . -B build` on a machine that has only the program's own
# build dependencies: Google Benchmark, the X11 test library and GoogleTest
# are made to look missing, and the configure must still succeed, with one
# line for each of them saying what is left out, and those parts gone.
#   cmake -DSOURCE=... -DWORK=... -P PlainConfigure.cmake
file(REMOVE_RECURSE ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
    # Set, and false: FindX11 takes the header for not found and does not look.
    -DX11_Xtst_INCLUDE_PATH=OFF
  RESULT_VARIABLE configured OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the plain configure failed:\n${log}")
endif()

string(REGEX MATCHALL "[^\n]+" lines "${log}")
foreach(expected IN ITEMS
    "core_bench left out: Google Benchmark not found (libbenchmark-dev)"
    "box_timer left out: the X11 test library not found (libxtst-dev)"
    "unit, Linux layer and hardening suites left out: GoogleTest not found (libgtest-dev)")
  set(count 0)
  foreach(line IN LISTS lines)
    if(line STREQUAL "-- ${expected}")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected the line '-- ${expected}' once, found it ${count} times:\n${log}")
  endif()
endforeach()

# What is left out is gone from the build; the program, its end-to-end
# cases and the install test are there.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} --target help
  OUTPUT_VARIABLE targets RESULT_VARIABLE listed)
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${WORK} -N
  OUTPUT_VARIABLE tests)
if(NOT listed EQUAL 0 OR NOT targets MATCHES "\\.\\.\\. velkor\n")
  message(FATAL_ERROR "no velkor target after the plain configure:\n${targets}")
endif()
foreach(target IN ITEMS core_bench box_timer unit_tests linux_platform_tests hardening_tests)
  if(targets MATCHES "\\.\\.\\. ${target}\n")
    message(FATAL_ERROR "${target} is still built after the plain configure")
  endif()
endforeach()
if(NOT tests MATCHES "e2e\\.english_1920x1080\n" OR NOT tests MATCHES "install\\.deb\n")
  message(FATAL_ERROR "the end-to-end cases and the install test were expected:\n${tests}")
endif()
file(REMOVE_RECURSE ${WORK})
