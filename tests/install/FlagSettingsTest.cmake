# Which of Debian's hardening defaults the project keeps beside the flags
# distributions build with: the defaults whose setting the builder's flags
# make, either way, are left out; the others stay.
#   cmake -DSOURCE=... -P FlagSettingsTest.cmake
cmake_policy(VERSION 3.25)
include(${SOURCE}/cmake/FlagSettings.cmake)

set(compile_defaults
  -Wdate-time -D_FORTIFY_SOURCE=2 -ffile-prefix-map=/src=. -fstack-protector-strong -Wformat
  -Werror=format-security)
set(link_defaults -Wl,-z,relro -Wl,-z,now)

# Each case: the defaults, compile or link | a name | the builder's flags |
# the defaults kept.
set(cases
  "compile|nothing of the builder's||-Wdate-time -D_FORTIFY_SOURCE=2 -ffile-prefix-map=/src=. -fstack-protector-strong -Wformat -Werror=format-security"
  "compile|the fortification level in CXXFLAGS|-D_FORTIFY_SOURCE=3|-Wdate-time -ffile-prefix-map=/src=. -fstack-protector-strong -Wformat -Werror=format-security"
  "compile|fortification turned off|-U_FORTIFY_SOURCE -O3|-Wdate-time -ffile-prefix-map=/src=. -fstack-protector-strong -Wformat -Werror=format-security"
  "compile|Fedora's CFLAGS|-O2 -flto=auto -ffat-lto-objects -fexceptions -g -grecord-gcc-switches -pipe -Wall -Werror=format-security -Wp,-U_FORTIFY_SOURCE,-D_FORTIFY_SOURCE=3 -Wp,-D_GLIBCXX_ASSERTIONS -specs=/usr/lib/rpm/redhat/redhat-hardened-cc1 -fstack-protector-strong -m64 -mtune=generic -fasynchronous-unwind-tables -fstack-clash-protection -fcf-protection|-Wdate-time -ffile-prefix-map=/src=. -Wformat"
  "compile|Arch's CXXFLAGS|-march=x86-64 -mtune=generic -O2 -pipe -fno-plt -fexceptions -Wp,-D_FORTIFY_SOURCE=3 -Wformat -Werror=format-security -fstack-clash-protection -fcf-protection -fno-omit-frame-pointer -mno-omit-leaf-frame-pointer -Wp,-D_GLIBCXX_ASSERTIONS|-Wdate-time -ffile-prefix-map=/src=. -fstack-protector-strong"
  "compile|another map of the sources, protection and format checks off|-ffile-prefix-map=/build/velkor=. -fno-stack-protector -Wno-format -Wno-error=format-security|-Wdate-time -D_FORTIFY_SOURCE=2 -ffile-prefix-map=/src=."
  "compile|another stack protector|-fstack-protector-all|-Wdate-time -D_FORTIFY_SOURCE=2 -ffile-prefix-map=/src=. -Wformat -Werror=format-security"
  "link|Arch's LDFLAGS|-Wl,-O1 -Wl,--sort-common -Wl,--as-needed -Wl,-z,relro -Wl,-z,now -Wl,-z,pack-relative-relocs|"
  "link|lazy binding|-Wl,-z,lazy|-Wl,-z,relro"
  "link|no read-only relocations, in one option|-Wl,-O1,-z,norelro|-Wl,-z,now"
  "link|linker options that set neither|-Wl,-O1,--as-needed -Wl,--build-id=sha1|-Wl,-z,relro -Wl,-z,now")

set(failures)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(LENGTH fields count)
  list(GET fields 0 defaults)
  list(GET fields 1 name)
  list(GET fields 2 builder)
  set(expected)
  if(count GREATER 3)
    list(GET fields 3 expected)
  endif()
  separate_arguments(builder UNIX_COMMAND "${builder}")
  separate_arguments(expected UNIX_COMMAND "${expected}")
  set(kept ${${defaults}_defaults})
  velkor_without_builder_settings(kept ${builder})
  if(NOT "${kept}" STREQUAL "${expected}")
    list(JOIN builder " " builder)
    list(JOIN kept " " kept)
    list(JOIN expected " " expected)
    list(APPEND failures "${name}:\n  builder's: ${builder}\n  kept:      ${kept}\n  expected:  ${expected}")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n" failures)
  message(FATAL_ERROR "the project's defaults beside the builder's flags:\n${failures}")
endif()
