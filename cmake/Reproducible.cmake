# Release files the same byte for byte whatever folder, umask or time they
# are built in (scripts/test-reproducible.sh builds them twice to compare).
# This part comes before any target; the time the files carry is set with
# the packages, in Packaging.cmake.
#
# The folders stay out of what the compilers write (debug information,
# __FILE__): the sources become ".", the build tree "build". Both compilers
# let the build tree's map win where that tree lies inside the sources.
add_compile_options(
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>")
