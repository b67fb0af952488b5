# Run by cpack once the files are installed in its staging folder, before it
# packs them (CPACK_PRE_BUILD_SCRIPTS, set in Packaging.cmake). The folders
# the installation made on the way have the modes the umask left (CMake's
# default folder permissions pass through the umask too), and the .deb takes
# its folders' modes from them.
file(CHMOD_RECURSE ${CPACK_TEMPORARY_DIRECTORY} DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
