# The tree configured and the program built as a distribution's packaging
# would, with its own flags in the environment: a fortification level, an
# optimisation level, link-time optimisation and the library's assertions,
# lazy binding. Their settings must win over the project's defaults, the
# build must not warn (a macro defined twice, an -O undone), and the program
# must run: without a display it ends in the fault report, exit code 1.
#   cmake -DSOURCE=... -DWORK=... -P BuilderFlags.cmake
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/CompileCommand.cmake)
include(ProcessorCount)
file(REMOVE_RECURSE ${WORK})

set(cxxflags "-D_FORTIFY_SOURCE=3 -O3 -flto=auto")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env
    "CXXFLAGS=${cxxflags}" "CFLAGS=${cxxflags}" "CPPFLAGS=-D_GLIBCXX_ASSERTIONS"
    "LDFLAGS=-flto=auto -Wl,-z,lazy"
    ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DVELKOR_TESTS=OFF -DVELKOR_BENCHMARKS=OFF
  RESULT_VARIABLE configured OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the configure with the builder's flags failed:\n${log}")
endif()

# In the program's own C++ and in the generated C alike.
foreach(source IN ITEMS Velkor/Report.cpp xdg-output-unstable-v1-protocol.c)
  velkor_compile_command(${WORK} ${source} command)
  set(fortify ${command})
  list(FILTER fortify INCLUDE REGEX "_FORTIFY_SOURCE")
  if(NOT fortify STREQUAL "-D_FORTIFY_SOURCE=3")
    message(FATAL_ERROR "${source}: the fortification is '${fortify}', not the builder's alone:\n${command}")
  endif()
  velkor_last_match("${command}" "^-O" level)
  if(NOT level STREQUAL "-O3")
    message(FATAL_ERROR "${source}: the last optimisation level is '${level}', not the builder's -O3:\n${command}")
  endif()
  # The builder's CPPFLAGS, which CMake itself ignores; and the project's
  # defaults that the builder left alone.
  foreach(expected IN ITEMS -D_GLIBCXX_ASSERTIONS -fstack-protector-strong)
    if(NOT expected IN_LIST command)
      message(FATAL_ERROR "${source} is compiled without ${expected}:\n${command}")
    endif()
  endforeach()
endforeach()

ProcessorCount(jobs)
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${WORK} --target velkor --parallel ${jobs}
  RESULT_VARIABLE built OUTPUT_VARIABLE build_log ERROR_VARIABLE build_log)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the build with the builder's flags failed:\n${build_log}")
endif()
string(REGEX MATCHALL "[^\n]*warning:[^\n]*" warnings "${build_log}")
if(warnings)
  list(JOIN warnings "\n" warnings)
  message(FATAL_ERROR "the build with the builder's flags warns:\n${warnings}")
endif()

set(velkor ${WORK}/platform/linux/velkor)
execute_process(COMMAND readelf --dynamic ${velkor} OUTPUT_VARIABLE dynamic RESULT_VARIABLE read)
if(NOT read EQUAL 0 OR NOT dynamic MATCHES "NEEDED")
  message(FATAL_ERROR "readelf cannot read the dynamic section of ${velkor}:\n${dynamic}")
endif()
if(dynamic MATCHES "BIND_NOW|Flags:[^\n]* NOW")
  message(FATAL_ERROR "the project's -Wl,-z,now won over the builder's -Wl,-z,lazy:\n${dynamic}")
endif()
# No display, and no compositor's socket where GTK would look for one.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY XDG_RUNTIME_DIR=${WORK}
    ${velkor}
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT code EQUAL 1 OR NOT err MATCHES
    "^Exception InvalidOperationFault in module velkor at [0-9A-F]+\\.\nInvalid floating point operation\\.\n$")
  message(FATAL_ERROR "without a display the program ended with '${code}' and\n${err}")
endif()
file(REMOVE_RECURSE ${WORK})
