# Run by cpack's External generator once it has staged the installation
# (CPACK_EXTERNAL_PACKAGE_SCRIPT, set in Packaging.cmake): wixl makes the
# Windows Installer package from data/Velkor.wxs and the staged files.
# CPackNormalise.cmake then gives it the release's time and a package code of
# its own content.
#
# CPACK_VELKOR_MSI_VERSION, when given to cpack (-D), makes the package of
# another version from the same files: the install test upgrades with it.

if(DEFINED CPACK_VELKOR_MSI_VERSION)
  set(version ${CPACK_VELKOR_MSI_VERSION})
else()
  set(version ${CPACK_PACKAGE_VERSION})
endif()
if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)$" OR CMAKE_MATCH_1 GREATER 255 OR CMAKE_MATCH_2 GREATER 255)
  message(FATAL_ERROR "'${version}' is not a version Windows Installer compares: MAJOR.MINOR, "
    "each at most 255")
endif()

# The product code names one version for one processor, the same on every
# build of it; the upgrade code stays for every version (Packaging.cmake).
string(UUID product_code NAMESPACE ${CPACK_VELKOR_MSI_NAMESPACE}
  NAME "product ${version} ${CPACK_VELKOR_MSI_ARCH}" TYPE SHA1 UPPER)

set(staged ${CPACK_TEMPORARY_DIRECTORY}/${CPACK_COMPONENTS_ALL})
if(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY)
  string(APPEND staged /${CPACK_PACKAGE_FILE_NAME})
endif()
foreach(file IN ITEMS Velkor.exe README.txt LICENSE.txt)
  if(NOT EXISTS ${staged}/${file})
    message(FATAL_ERROR "${file} was not staged in ${staged}")
  endif()
endforeach()
# The cabinet dates each file by its modification time.
execute_process(COMMAND touch --no-dereference --date=@${CPACK_VELKOR_SOURCE_DATE_EPOCH}
    ${staged}/Velkor.exe ${staged}/README.txt ${staged}/LICENSE.txt
  COMMAND_ERROR_IS_FATAL ANY)

string(REGEX REPLACE "^Velkor-[^-]+-" "Velkor-${version}-" name ${CPACK_PACKAGE_FILE_NAME})
set(package ${CPACK_TOPLEVEL_DIRECTORY}/${name}.msi)
file(REMOVE ${package})
# wixl finds the files it packs by paths relative to its working folder.
file(COPY_FILE ${CPACK_VELKOR_ICON} ${CPACK_TOPLEVEL_DIRECTORY}/Velkor.ico)
file(RELATIVE_PATH staged ${CPACK_TOPLEVEL_DIRECTORY} ${staged})
execute_process(WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY}
  COMMAND ${CPACK_VELKOR_WIXL} --arch ${CPACK_VELKOR_MSI_ARCH}
    -D Version=${version}
    -D ProductCode=${product_code}
    -D UpgradeCode=${CPACK_VELKOR_MSI_UPGRADE_CODE}
    -D Publisher=${CPACK_VELKOR_PUBLISHER}
    -D Summary=${CPACK_VELKOR_SUMMARY}
    -D Windows=${CPACK_VELKOR_MSI_WINDOWS}
    -D Win64=${CPACK_VELKOR_MSI_WIN64}
    -D ProgramFilesFolder=${CPACK_VELKOR_MSI_PROGRAM_FILES}
    -D Icon=Velkor.ico
    -D Staged=${staged}
    --output ${package}
    ${CPACK_VELKOR_WXS}
  COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_EXTERNAL_BUILT_PACKAGES ${package})
