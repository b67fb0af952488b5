# The builder's own flags win over the project's defaults. A distribution's
# packaging or a user building from source brings them: CXXFLAGS, CFLAGS and
# LDFLAGS, which CMake takes from the environment at the first configure, or
# CMAKE_CXX_FLAGS and the like given on the command line. CMake ignores
# CPPFLAGS; it is taken here the same way, once, for C and C++.
#
# Flags the builder gives come before the project's on the command line, and
# for most of them the last one wins, so the project leaves out every default
# whose setting the builder has made either way (velkor_without_builder_settings),
# rather than undo theirs or define a macro twice. A setting made in any of
# CXXFLAGS, CFLAGS and CPPFLAGS counts for C and C++ alike: distributions give
# them together.

set(VELKOR_CPPFLAGS "$ENV{CPPFLAGS}" CACHE STRING
  "The builder's preprocessor flags for C and C++, taken from CPPFLAGS at the first configure")
include(${CMAKE_CURRENT_LIST_DIR}/FlagSettings.cmake)

separate_arguments(velkor_builder_cppflags UNIX_COMMAND "${VELKOR_CPPFLAGS}")
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${velkor_builder_cppflags}>")

# C is enabled further down, on Linux only; until then its flags are still in
# the environment.
if(DEFINED CACHE{CMAKE_C_FLAGS})
  set(velkor_builder_cflags "$CACHE{CMAKE_C_FLAGS}")
else()
  set(velkor_builder_cflags "$ENV{CFLAGS}")
endif()
separate_arguments(velkor_builder_compile_flags UNIX_COMMAND
  "${CMAKE_CXX_FLAGS} ${velkor_builder_cflags} ${VELKOR_CPPFLAGS}")
separate_arguments(velkor_builder_link_flags UNIX_COMMAND
  "${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}")

# The last -O wins, and the build type's follow the builder's: where the
# builder gives one, the build type's are dropped, for the compiles and for
# the link, where an LTO build optimises. A macro, to set them where it is
# called: for C++ here, for C once it is enabled.
macro(velkor_yield_optimisation lang)
  if(" ${CMAKE_${lang}_FLAGS} " MATCHES " -O")
    string(TOUPPER "${CMAKE_BUILD_TYPE}" velkor_type)
    foreach(velkor_config IN ITEMS DEBUG RELEASE RELWITHDEBINFO MINSIZEREL ${velkor_type})
      string(REGEX REPLACE "(^| )-O[^ ]*" ""
        CMAKE_${lang}_FLAGS_${velkor_config} "${CMAKE_${lang}_FLAGS_${velkor_config}}")
    endforeach()
  endif()
endmacro()

# Whether the C++ compiles optimise, as the builder's last -O or else the
# build type's says (fortification needs it).
set(velkor_optimisation)
string(TOUPPER "${CMAKE_BUILD_TYPE}" velkor_type)
separate_arguments(velkor_optimisation_flags UNIX_COMMAND
  "${CMAKE_CXX_FLAGS_${velkor_type}} ${CMAKE_CXX_FLAGS}")
foreach(flag IN LISTS velkor_optimisation_flags)
  if(flag MATCHES "^-O")
    set(velkor_optimisation ${flag})
  endif()
endforeach()
if(velkor_optimisation MATCHES "^-O" AND NOT velkor_optimisation STREQUAL "-O0")
  set(VELKOR_OPTIMISING TRUE)
else()
  set(VELKOR_OPTIMISING FALSE)
endif()
velkor_yield_optimisation(CXX)

# Link-time optimisation asked for in the flags themselves (CMake's own
# INTERPROCEDURAL_OPTIMIZATION sees to this by itself): the static libraries'
# archives need the compiler's ar and ranlib, which index the LTO objects'
# symbols where the system's ar does not load the compiler's plugin.
set(velkor_builder_lto FALSE)
foreach(flag IN LISTS velkor_builder_compile_flags)
  if(flag MATCHES "^-flto")
    set(velkor_builder_lto TRUE)
  elseif(flag STREQUAL "-fno-lto")
    set(velkor_builder_lto FALSE)
  endif()
endforeach()
if(velkor_builder_lto AND CMAKE_CXX_COMPILER_AR AND CMAKE_CXX_COMPILER_RANLIB)
  set(CMAKE_AR ${CMAKE_CXX_COMPILER_AR})
  set(CMAKE_RANLIB ${CMAKE_CXX_COMPILER_RANLIB})
endif()
