# Debian's hardening flags on everything built for Linux, as dpkg-buildflags
# gives them with every hardening feature on: fortified libc calls, the strong
# stack protector, format checks, and a read-only, eagerly bound relocation
# table. The package is made from the same tree the tests run on, so the tests
# see the program as it ships.
#
# They are defaults: each one the builder's own flags set either way is left
# to theirs (BuilderFlags.cmake). The optimisation and debug levels are left
# to the build type and the builder. Fortification needs an optimising build,
# and is left out of sanitizer builds, whose checks must see the plain calls.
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
if(NOT VELKOR_OPTIMISING OR CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  list(FILTER cppflags EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
endif()
set(velkor_yielded)
set(compile_flags ${cppflags} ${cxxflags})
velkor_without_builder_settings(compile_flags ${velkor_builder_compile_flags})
velkor_without_builder_settings(ldflags ${velkor_builder_link_flags})
# A compiler may define the level itself (some distributions' do when
# optimising); undefined first, ours is no redefinition.
list(TRANSFORM compile_flags REPLACE "^-D_FORTIFY_SOURCE=" "-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=")
add_compile_options(${compile_flags})
add_link_options(${ldflags})
string(JOIN " " shown ${compile_flags} ${ldflags})
message(STATUS "Debian's build flags: ${shown}")
if(velkor_yielded)
  string(JOIN " " shown ${velkor_yielded})
  message(STATUS "Debian's build flags left to the builder's: ${shown}")
endif()
