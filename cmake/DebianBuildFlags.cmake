# Debian's hardening flags on everything built for Linux, as dpkg-buildflags
# gives them with every hardening feature on: fortified libc calls, the strong
# stack protector, format checks, and a read-only, eagerly bound relocation
# table. The package is made from the same tree the tests run on, so the tests
# see the program as it ships.
#
# The optimisation and debug levels are left to the build type. Fortification
# needs an optimising build, and is left out of sanitizer builds, whose
# checks must see the plain calls.
option(VELKOR_DEBIAN_BUILDFLAGS "Build with the hardening flags of dpkg-buildflags" ON)
if(WIN32 OR NOT VELKOR_DEBIAN_BUILDFLAGS)
  return()
endif()
find_program(VELKOR_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT VELKOR_DPKG_BUILDFLAGS)
  message(STATUS "dpkg-buildflags not found: building without Debian's hardening flags")
  return()
endif()

# A cross build asks for the flags of the processor it builds for.
set(velkor_host_architecture)
if(VELKOR_DEBIAN_ARCHITECTURE)
  set(velkor_host_architecture DEB_HOST_ARCH=${VELKOR_DEBIAN_ARCHITECTURE})
endif()

function(velkor_dpkg_buildflags name out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${velkor_host_architecture}
      ${VELKOR_DPKG_BUILDFLAGS} --get ${name}
    # Its -ffile-prefix-map maps the folder it runs in to ".".
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

velkor_dpkg_buildflags(CPPFLAGS cppflags)
velkor_dpkg_buildflags(CXXFLAGS cxxflags)
velkor_dpkg_buildflags(LDFLAGS ldflags)
if(CMAKE_BUILD_TYPE STREQUAL "Debug" OR CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  list(FILTER cppflags EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
endif()
add_compile_options(${cppflags} ${cxxflags})
add_link_options(${ldflags})
string(JOIN " " shown ${cppflags} ${cxxflags} ${ldflags})
message(STATUS "Debian's build flags: ${shown}")
