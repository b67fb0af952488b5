# Run by cpack on the packages it has made (CPACK_POST_BUILD_SCRIPTS, set in
# Packaging.cmake): normalise_package.py rewrites the headers cpack fills
# from the umask, the builder's user and the local time zone.
if(NOT CPACK_VELKOR_PYTHON)
  message(FATAL_ERROR "python3 was not found when the build tree was configured: it is needed "
    "to make the packages the same on every build (install it and configure again)")
endif()
# The External generator lists its metadata (.json) beside the .msi the
# package script made: that is no release file.
set(packages ${CPACK_PACKAGE_FILES})
list(FILTER packages EXCLUDE REGEX "\\.json$")
execute_process(
  COMMAND ${CPACK_VELKOR_PYTHON} ${CPACK_VELKOR_NORMALISER} ${CPACK_VELKOR_SOURCE_DATE_EPOCH}
    ${packages}
  COMMAND_ERROR_IS_FATAL ANY)
