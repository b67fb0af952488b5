# For the install label's scripts: the arguments a configured tree compiles
# one source file with, from its compile_commands.json.

# Sets out to the arguments of the compile of the file whose path ends in
# source, in the tree dir configured with CMAKE_EXPORT_COMPILE_COMMANDS=ON.
function(velkor_compile_command dir source out)
  file(READ ${dir}/compile_commands.json commands)
  string(JSON count LENGTH "${commands}")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON file GET "${commands}" ${i} file)
    if(file MATCHES "/${source}$")
      string(JSON command GET "${commands}" ${i} command)
      separate_arguments(command UNIX_COMMAND "${command}")
      set(${out} ${command} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${source} is not compiled in ${dir}")
endfunction()

# Sets out to the last of the arguments that match regex, or to nothing.
function(velkor_last_match arguments regex out)
  set(found)
  foreach(argument IN LISTS arguments)
    if(argument MATCHES "${regex}")
      set(found ${argument})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
