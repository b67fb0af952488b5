# A plain `cmake -S . -B build` on a machine that has only the program's own
# build dependencies: Google Benchmark, the X11 test library and GoogleTest
# are made to look missing, and the configure must still succeed, with one
# line for each of them saying what is left out, and those parts gone. No
# flags of the builder's: the project's own defaults apply.
#   cmake -DSOURCE=... -DWORK=... -P PlainConfigure.cmake
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/CompileCommand.cmake)
file(REMOVE_RECURSE ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=CXXFLAGS --unset=CFLAGS --unset=CPPFLAGS --unset=LDFLAGS
    ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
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

# Strictness is the presets' (VELKOR_WERROR, VELKOR_PEDANTIC_ERRORS): here an
# extension in the program's own code is warned of, and no warning stops the
# build. Debian's hardening is on, at the build type's optimisation.
velkor_compile_command(${WORK} Velkor/Report.cpp command)
foreach(expected IN ITEMS -pedantic -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
  if(NOT expected IN_LIST command)
    message(FATAL_ERROR "a plain configure compiles without ${expected}:\n${command}")
  endif()
endforeach()
foreach(unexpected IN ITEMS -pedantic-errors -Werror)
  if(unexpected IN_LIST command)
    message(FATAL_ERROR "a plain configure compiles with ${unexpected}:\n${command}")
  endif()
endforeach()
velkor_last_match("${command}" "^-O" level)
if(NOT level STREQUAL "-O2")
  message(FATAL_ERROR "a plain configure optimises with '${level}', not RelWithDebInfo's -O2:\n${command}")
endif()
file(REMOVE_RECURSE ${WORK})
