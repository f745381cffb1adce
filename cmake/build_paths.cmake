# Compiled code names its source files by the paths the compiler was given
# (__FILE__, debug information, and through them the build-id note). Mapping
# the source and build folders to "." keeps those paths out of the program, so
# one commit built in two folders links to the same bytes. A debugger started
# in the source folder still finds the sources.
#
#   b64_map_build_paths(TARGET)  maps the paths in TARGET and in every library
#                                of the project that it links, however deep

include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-ffile-prefix-map=/a=. B64_HAVE_FILE_PREFIX_MAP)

function(b64_map_build_paths target)
  if(NOT B64_HAVE_FILE_PREFIX_MAP)
    return()
  endif()
  # The compiler tries the last map first: the longer folder goes last, so a
  # build folder inside the source folder is mapped as a whole.
  set(first ${PROJECT_SOURCE_DIR})
  set(last ${PROJECT_BINARY_DIR})
  string(LENGTH "${first}" first_length)
  string(LENGTH "${last}" last_length)
  if(first_length GREATER last_length)
    set(first ${PROJECT_BINARY_DIR})
    set(last ${PROJECT_SOURCE_DIR})
  endif()
  set(maps -ffile-prefix-map=${first}=. -ffile-prefix-map=${last}=.)

  set(pending ${target})
  set(seen)
  while(pending)
    list(POP_FRONT pending name)
    get_target_property(aliased ${name} ALIASED_TARGET)
    if(aliased)
      set(name ${aliased})
    endif()
    get_target_property(imported ${name} IMPORTED)
    get_target_property(type ${name} TYPE)
    if(name IN_LIST seen OR imported OR type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    list(APPEND seen ${name})
    target_compile_options(${name} PRIVATE ${maps})
    get_target_property(libraries ${name} LINK_LIBRARIES)
    foreach(library IN LISTS libraries)
      if(TARGET "${library}")
        list(APPEND pending ${library})
      endif()
    endforeach()
  endwhile()
endfunction()
