# Compiles every src/platform/*_windows.cpp for x86-64 Windows (syntax only),
# so a change of platform.h that the Windows side misses fails the tests.
# Run as a script: cmake -DCXX=... -DSOURCE_DIR=... -DWORK_DIR=... -DINCLUDES="a;b" -P this file.
#
# The cross compiler must not see /usr/include (glibc's headers would stand in
# for the Windows ones). The few header-only libraries our Windows files use
# are linked into WORK_DIR/include one by one instead. Boost.Process names
# `__kernel_entry`, an annotation only MSVC knows: defined away.
# -Wmissing-declarations turns a definition whose signature drifted from
# platform.h (a new overload, silently) into an error.

file(GLOB sources LIST_DIRECTORIES false "${SOURCE_DIR}/src/platform/*_windows.cpp")
if(NOT sources)
  message(FATAL_ERROR "no src/platform/*_windows.cpp under ${SOURCE_DIR}")
endif()

set(shim "${WORK_DIR}/include")
file(MAKE_DIRECTORY "${shim}")
foreach(dir IN LISTS INCLUDES)
  get_filename_component(name "${dir}" NAME)
  if(NOT EXISTS "${shim}/${name}")
    file(CREATE_LINK "${dir}" "${shim}/${name}" SYMBOLIC)
  endif()
endforeach()

set(failed "")
foreach(src IN LISTS sources)
  execute_process(
    COMMAND "${CXX}" -std=c++20 -fsyntax-only -Wall -Wextra -Werror=missing-declarations
            -D__kernel_entry= -I "${SOURCE_DIR}/src" -isystem "${shim}" "${src}"
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    list(APPEND failed "${src}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "Windows compile failed: ${failed}")
endif()
list(LENGTH sources count)
message(STATUS "${count} Windows file(s) compile")
