# Builds the Windows zip with CPack and checks what it holds: Velkor.exe,
# README.txt and LICENSE.txt side by side in one top folder, and nothing else.
#   cmake -DBUILD_DIR=... -DWORK=... -DVERSION=... -DFOLDER=... -P WindowsZip.cmake
# FOLDER is the zip's name and its top folder's: Velkor-VERSION-win64 or -win32.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(
  COMMAND ${CMAKE_CPACK_COMMAND} --config ${BUILD_DIR}/CPackConfig.cmake -G ZIP -B ${WORK}
  RESULT_VARIABLE built OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "cpack could not build the zip:\n${log}")
endif()
if(NOT FOLDER MATCHES "^Velkor-${VERSION}-win(32|64)$")
  message(FATAL_ERROR "the zip is to be named '${FOLDER}', not Velkor-${VERSION}-win64 or -win32")
endif()
set(folder ${FOLDER})
set(zip ${WORK}/${folder}.zip)
if(NOT EXISTS ${zip})
  message(FATAL_ERROR "no ${folder}.zip in ${WORK}:\n${log}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zip}
  RESULT_VARIABLE listed OUTPUT_VARIABLE entries)
string(REGEX REPLACE "\n$" "" entries "${entries}")
string(REPLACE "\n" ";" entries "${entries}")
list(FILTER entries EXCLUDE REGEX "/$")  # folders
list(SORT entries)
set(expected ${folder}/LICENSE.txt ${folder}/README.txt ${folder}/Velkor.exe)
if(NOT listed EQUAL 0 OR NOT entries STREQUAL expected)
  message(FATAL_ERROR "the zip holds '${entries}', expected '${expected}'")
endif()

file(MAKE_DIRECTORY ${WORK}/unpacked)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${WORK}/unpacked
  RESULT_VARIABLE unpacked)
if(NOT unpacked EQUAL 0)
  message(FATAL_ERROR "the zip cannot be unpacked")
endif()
set(exe ${WORK}/unpacked/${folder}/Velkor.exe)
file(READ ${exe} head LIMIT 2 HEX)
if(NOT head STREQUAL "4d5a")
  message(FATAL_ERROR "Velkor.exe in the zip is not a Windows program")
endif()
# The file header's machine, after the "PE\0\0" its offset at 0x3c points to,
# is the processor the zip's name promises: i386 for win32, x86-64 for win64.
file(READ ${exe} offset OFFSET 60 LIMIT 4 HEX)
string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1" offset ${offset})
math(EXPR offset "${offset} + 4")
file(READ ${exe} machine OFFSET ${offset} LIMIT 2 HEX)
if(folder MATCHES "win32$")
  set(expected_machine 4c01)
else()
  set(expected_machine 6486)
endif()
if(NOT machine STREQUAL expected_machine)
  message(FATAL_ERROR "Velkor.exe in ${folder}.zip is built for machine ${machine} (little-endian), "
    "not ${expected_machine}")
endif()
file(READ ${WORK}/unpacked/${folder}/README.txt readme)
if(NOT readme MATCHES "Velkor.exe" OR NOT readme MATCHES "/SWEDISH")
  message(FATAL_ERROR "README.txt does not tell how to run Velkor.exe")
endif()
if(NOT readme MATCHES "^Velkor ${VERSION} for Windows\n" OR NOT readme MATCHES "LICENSE.txt")
  message(FATAL_ERROR "README.txt does not name version ${VERSION} and the licence")
endif()
file(READ ${WORK}/unpacked/${folder}/LICENSE.txt license)
if(NOT license MATCHES "^MIT License\n" OR NOT license MATCHES "The Velkor developers")
  message(FATAL_ERROR "LICENSE.txt is not Velkor's MIT licence")
endif()
message(STATUS "${folder}.zip holds ${entries}")
