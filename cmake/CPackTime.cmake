# Read by cpack before it installs and packs anything (CPACK_PROJECT_CONFIG_FILE,
# set in Packaging.cmake). cpack and the tools it runs take the time they
# write from SOURCE_DATE_EPOCH: the archives' members and headers, and the
# time stamp strip writes anew into Velkor.exe's header.
set(ENV{SOURCE_DATE_EPOCH} ${CPACK_VELKOR_SOURCE_DATE_EPOCH})
