# What an installation holds beyond the program (installed by its platform's
# CMakeLists.txt), and the packages CPack makes of it: a .deb on Linux; in the
# Windows cross build a .zip of Velkor.exe, its readme and its licence, and a
# Windows Installer package (.msi) of the same files.
#
#   cmake --build build --target package      # build/velkor_1.01_amd64.deb
#   cmake --build build/windows --target package   # Velkor-1.01-win64.zip and .msi
#   cmake --build build/windows32 --target package # Velkor-1.01-win32.zip and .msi

set(VELKOR_PACKAGE_MAINTAINER "Velkor developers <developers@velkor.invalid>" CACHE STRING
  "Maintainer named in the packages")

set(CPACK_PACKAGE_NAME velkor)
set(CPACK_PACKAGE_VENDOR Velkor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VELKOR_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shows the aspect ratio of the screen")
# Wrapped for the package's control file, where lines stay under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION "\
Velkor measures the primary display's size in pixels, divides width by
height in 80-bit extended arithmetic and shows the ratio, with its
whole-number forms m:n for m = 1 to 32, in one information box, in
English or Swedish.")
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

# The release the version names is the newest entry of data/changelog: a new
# version cannot be configured before it has its entry there. Its date dates
# the AppStream release and the manual page.
file(STRINGS ${PROJECT_SOURCE_DIR}/data/changelog velkor_entry LIMIT_COUNT 1)
string(REPLACE "." "\\." velkor_version_pattern ${PROJECT_VERSION})
if(NOT velkor_entry MATCHES "^velkor \\(${velkor_version_pattern}\\) ")
  message(FATAL_ERROR "data/changelog begins with '${velkor_entry}', not with an entry for "
    "version ${PROJECT_VERSION}: add one")
endif()
file(STRINGS ${PROJECT_SOURCE_DIR}/data/changelog velkor_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT velkor_trailer MATCHES "  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) \
([0-2][0-9]):([0-5][0-9]):([0-6][0-9]) ([+-])([0-9][0-9])([0-9][0-9])$")
  message(FATAL_ERROR "no date in the first entry of data/changelog: '${velkor_trailer}'")
endif()
set(velkor_day ${CMAKE_MATCH_1})
set(velkor_month_abbreviation ${CMAKE_MATCH_2})
set(velkor_year ${CMAKE_MATCH_3})
# The time of day in seconds, less the zone's offset from UTC.
math(EXPR velkor_seconds "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6} \
- (${CMAKE_MATCH_7}1) * (${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
set(velkor_months January February March April May June July August September October November
  December)
set(velkor_month 0)
foreach(name IN LISTS velkor_months)
  math(EXPR velkor_month "${velkor_month} + 1")
  if(name MATCHES "^${velkor_month_abbreviation}")
    set(VELKOR_RELEASE_MONTH "${name} ${velkor_year}")
    break()
  endif()
endforeach()
if(NOT DEFINED VELKOR_RELEASE_MONTH)
  message(FATAL_ERROR "no month '${velkor_month_abbreviation}' in the first entry of data/changelog")
endif()
if(velkor_month LESS 10)
  set(velkor_month 0${velkor_month})
endif()
if(velkor_day MATCHES "^[0-9]$")
  set(velkor_day 0${velkor_day})
endif()
set(VELKOR_RELEASE_DATE ${velkor_year}-${velkor_month}-${velkor_day})

# The time every release file carries: SOURCE_DATE_EPOCH when it is set as
# the tree is configured, otherwise that entry's, in seconds since 1970.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(VELKOR_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
  if(NOT VELKOR_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${VELKOR_SOURCE_DATE_EPOCH}', not a count of seconds")
  endif()
else()
  # Days since 1970-01-01, in years counted from March so that the leap day
  # ends a year.
  set(velkor_shifted_year ${velkor_year})
  if(velkor_month LESS_EQUAL 2)
    math(EXPR velkor_shifted_year "${velkor_year} - 1")
  endif()
  math(EXPR velkor_year_of_era "${velkor_shifted_year} % 400")
  math(EXPR velkor_days "${velkor_shifted_year} / 400 * 146097 + ${velkor_year_of_era} * 365 \
+ ${velkor_year_of_era} / 4 - ${velkor_year_of_era} / 100 \
+ (153 * ((${velkor_month} + 9) % 12) + 2) / 5 + ${velkor_day} - 1 - 719468")
  math(EXPR VELKOR_SOURCE_DATE_EPOCH "${velkor_days} * 86400 + ${velkor_seconds}")
endif()

# The release files are the same on every build of one commit: they carry
# that time, not the time they are made, and nothing of the umask or the
# builder (cmake/Reproducible.cmake keeps the build's folders out). The
# linker writes the time into Velkor.exe's header; cpack takes it for the
# archives, then hands the packages to normalise_package.py.
if(WIN32)
  set_property(TARGET velkor PROPERTY CXX_LINKER_LAUNCHER
    ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${VELKOR_SOURCE_DATE_EPOCH})
endif()
find_program(VELKOR_PYTHON python3)
set(CPACK_VELKOR_SOURCE_DATE_EPOCH ${VELKOR_SOURCE_DATE_EPOCH})
set(CPACK_VELKOR_PYTHON ${VELKOR_PYTHON})
set(CPACK_VELKOR_NORMALISER ${PROJECT_SOURCE_DIR}/cmake/normalise_package.py)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackTime.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/CPackModes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/CPackNormalise.cmake)

# The AppStream id, after which the desktop entry is named too.
set(VELKOR_APP_ID invalid.velkor.velkor)

if(NOT WIN32)
  include(GNUInstallDirs)
  install(FILES ${PROJECT_SOURCE_DIR}/data/${VELKOR_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(${PROJECT_SOURCE_DIR}/data/${VELKOR_APP_ID}.metainfo.xml.in
    ${CMAKE_CURRENT_BINARY_DIR}/${VELKOR_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${VELKOR_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${PROJECT_SOURCE_DIR}/data/velkor.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

  # Debian ships manual pages compressed, without a name or time stamp in the
  # gzip header so that the package is the same on every build.
  find_program(VELKOR_GZIP gzip REQUIRED)
  # So is the changelog, which Debian wants under that name for a package
  # that is its own upstream.
  configure_file(${PROJECT_SOURCE_DIR}/data/velkor.1.in ${CMAKE_CURRENT_BINARY_DIR}/velkor.1 @ONLY)
  set(velkor_manual ${CMAKE_CURRENT_BINARY_DIR}/velkor.1.gz)
  set(velkor_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
  add_custom_command(OUTPUT ${velkor_manual}
    COMMAND ${VELKOR_GZIP} -9 -n -c ${CMAKE_CURRENT_BINARY_DIR}/velkor.1 > ${velkor_manual}
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/velkor.1
    COMMENT "Compressing the manual page")
  add_custom_command(OUTPUT ${velkor_changelog}
    COMMAND ${VELKOR_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/data/changelog > ${velkor_changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/data/changelog
    COMMENT "Compressing the changelog")
  add_custom_target(velkor_manual ALL DEPENDS ${velkor_manual} ${velkor_changelog})
  install(FILES ${velkor_manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # The copyright file in Debian's machine-readable format, its licence text
  # taken from LICENSE: each line indented by one space, an empty one as " .".
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE velkor_license)
  if(NOT velkor_license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(Permission is hereby granted.*)$")
    message(FATAL_ERROR "LICENSE is not the MIT licence with one copyright line")
  endif()
  set(velkor_holders ${CMAKE_MATCH_1})
  string(STRIP "${CMAKE_MATCH_2}" velkor_license_text)
  string(REGEX REPLACE "\n\n" "\n.\n" velkor_license_text "${velkor_license_text}")
  string(REGEX REPLACE "\n" "\n " velkor_license_text "${velkor_license_text}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/copyright
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: Velkor\n"
    "Upstream-Contact: ${VELKOR_PACKAGE_MAINTAINER}\n"
    "\n"
    "Files: *\n"
    "Copyright: ${velkor_holders}\n"
    "License: Expat\n"
    "\n"
    "License: Expat\n"
    " ${velkor_license_text}\n")
  set(velkor_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/velkor)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${velkor_changelog} DESTINATION ${velkor_doc})

  # CPack's strip keeps the compiler's .comment and the .note section; Debian
  # removes both from what it ships, as dh_strip does.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:velkor>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELKOR_PACKAGE_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The dependencies are what the program links, as dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # A cross build's package is for the processor its toolchain file names.
  if(VELKOR_DEBIAN_ARCHITECTURE)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VELKOR_DEBIAN_ARCHITECTURE})
  endif()
else()
  # In the zip the program and its readme sit side by side, not under bin/:
  # a component of their own, left out of a plain `cmake --install`.
  install(TARGETS velkor RUNTIME DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
  configure_file(${PROJECT_SOURCE_DIR}/data/README-Windows.txt.in
    ${CMAKE_CURRENT_BINARY_DIR}/README-Windows.txt @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README-Windows.txt DESTINATION . RENAME README.txt
    COMPONENT windows_zip EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt
    COMPONENT windows_zip EXCLUDE_FROM_ALL)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL windows_zip)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  # Also the name of the zip's top folder, and the install test's.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(VELKOR_ZIP_NAME Velkor-${PROJECT_VERSION}-win32)
  else()
    set(VELKOR_ZIP_NAME Velkor-${PROJECT_VERSION}-win64)
  endif()
  set(CPACK_PACKAGE_FILE_NAME ${VELKOR_ZIP_NAME})
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)

  # The Windows Installer package beside the zip, of the same files:
  # Velkor-VERSION-win64.msi or -win32.msi, made by wixl (cmake/CPackMsi.cmake)
  # once cpack's External generator has staged them.
  find_program(VELKOR_WIXL wixl)
  if(VELKOR_WIXL)
    list(APPEND CPACK_GENERATOR External)
    set(CPACK_EXTERNAL_ENABLE_STAGING ON)
    set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/CPackMsi.cmake)
    set(CPACK_VELKOR_WIXL ${VELKOR_WIXL})
    set(CPACK_VELKOR_WXS ${PROJECT_SOURCE_DIR}/data/Velkor.wxs)
    set(CPACK_VELKOR_ICON ${VELKOR_ICON})
    set(CPACK_VELKOR_PUBLISHER "The Velkor developers")
    set(CPACK_VELKOR_SUMMARY "Shows the aspect ratio of the screen")
    # Product codes are name-based UUIDs in this namespace, of the version
    # and the processor. The upgrade codes tie every version for one
    # processor together: changing one makes a new version install beside
    # the old instead of replacing it.
    set(CPACK_VELKOR_MSI_NAMESPACE 60740238-2697-4cc5-89e5-ab3df99de6dc)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(CPACK_VELKOR_MSI_UPGRADE_CODE 3ED27E53-A286-4504-B025-1D008868AECF)
      set(CPACK_VELKOR_MSI_ARCH x86)
      set(CPACK_VELKOR_MSI_WINDOWS 32-bit)
      set(CPACK_VELKOR_MSI_WIN64 no)
      set(CPACK_VELKOR_MSI_PROGRAM_FILES ProgramFilesFolder)
    else()
      set(CPACK_VELKOR_MSI_UPGRADE_CODE 911508E4-CBB0-457E-B1CE-CAC8B49CAA20)
      set(CPACK_VELKOR_MSI_ARCH x64)
      set(CPACK_VELKOR_MSI_WINDOWS 64-bit)
      set(CPACK_VELKOR_MSI_WIN64 yes)
      set(CPACK_VELKOR_MSI_PROGRAM_FILES ProgramFiles64Folder)
    endif()
  else()
    message(STATUS "The Windows Installer package left out: wixl was not found")
  endif()
endif()

include(CPack)
