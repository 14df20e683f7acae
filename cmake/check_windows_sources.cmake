# Compiles every source that a Windows build would compile for x86-64
# Windows: all of src/ but the GTK shell (src/lib/shell/) and the *_linux.cpp
# files, and the tests' stand-in java (tests/tools/fake_java*.cpp). A source
# that stops compiling there (a wchar_t path handed to a narrow C call, a
# POSIX header, a drifted platform.h) fails. Then every
# platform:: function that an object calls must be defined by the objects of
# src/platform/*_windows.cpp, src/common/files.cpp or src/common/error.cpp:
# compiling alone cannot see a function declared in platform.h and defined
# only in a *_linux.cpp file, a link can.
# Run as a script:
#   cmake -DCXX=... -DNM=... -DNINJA=... -DSOURCE_DIR=... -DWORK_DIR=... -DHEADERS="a;b" -P this file
#
# The cross compiler must not see /usr/include (glibc's headers would stand in
# for the Windows ones). HEADERS names each library's own header folder (or
# file), linked into WORK_DIR/include/<n>/ one by one: one <n> per folder they
# come from, in the order given, so the multiarch halves of libcurl and OpenSSL
# sit beside, not inside, their folders under /usr/include. Those halves are
# configured for Linux, which only compiling (never running) tolerates.
# Boost.Process names `__kernel_entry`, an annotation only MSVC knows: defined
# away. -Wmissing-declarations in the platform files turns a definition whose
# signature drifted from platform.h (a new overload, silently) into an error.
#
# The compiles run from a generated ninja file, in parallel, and a source is
# compiled again only when it or a header it includes has changed.

file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/src/*.cpp")
list(FILTER sources EXCLUDE REGEX "^src/lib/shell/")
list(FILTER sources EXCLUDE REGEX "_linux\\.cpp$")
# The tests' stand-in java, which the Windows tests run in place of a JVM.
file(GLOB standin LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/tests/tools/fake_java*.cpp")
list(FILTER standin EXCLUDE REGEX "_test\\.cpp$")
list(APPEND sources ${standin})
list(SORT sources)
if(NOT sources)
  message(FATAL_ERROR "no sources under ${SOURCE_DIR}/src")
endif()

set(shim "${WORK_DIR}/include")
set(folders "")
set(include_flags "")
foreach(item IN LISTS HEADERS)
  get_filename_component(parent "${item}" DIRECTORY)
  get_filename_component(name "${item}" NAME)
  list(FIND folders "${parent}" index)
  if(index EQUAL -1)
    list(LENGTH folders index)
    list(APPEND folders "${parent}")
    file(MAKE_DIRECTORY "${shim}/${index}")
    string(APPEND include_flags " -isystem \"${shim}/${index}\"")
  endif()
  if(NOT EXISTS "${shim}/${index}/${name}")
    file(CREATE_LINK "${item}" "${shim}/${index}/${name}" SYMBOLIC)
  endif()
endforeach()

set(flags "-std=c++20 -c -O0 -g0 -Wall -Wextra -Werror -D__kernel_entry= -I \"${SOURCE_DIR}/src\"${include_flags}")
# A path in a build statement, escaped for ninja.
function(ninja_path out path)
  string(REPLACE "$" "$$" path "${path}")
  string(REPLACE " " "$ " path "${path}")
  string(REPLACE ":" "$:" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()
ninja_path(compiler "${CXX}")
set(ninja "ninja_required_version = 1.5\n\n")
string(APPEND ninja "rule check\n"
  "  command = \"${CXX}\" ${flags} $extra -MD -MF \"$out.d\" -MT \"$out\" -o \"$out\" \"$in\"\n"
  "  depfile = $out.d\n  deps = gcc\n  description = Windows: $src\n\n")
set(stamps "")
foreach(src IN LISTS sources)
  set(stamp "objects/${src}.o")
  ninja_path(stamp "${stamp}")
  ninja_path(input "${SOURCE_DIR}/${src}")
  string(APPEND ninja "build ${stamp}: check ${input} | ${compiler}\n  src = ${src}\n")
  if(src MATCHES "^src/platform/")
    string(APPEND ninja "  extra = -Werror=missing-declarations\n")
  endif()
  list(APPEND stamps "${stamp}")
endforeach()
list(JOIN stamps " " all)
string(APPEND ninja "\nbuild all: phony ${all}\ndefault all\n")
file(WRITE "${WORK_DIR}/build.ninja" "${ninja}")

cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(COMMAND "${NINJA}" -C "${WORK_DIR}" -k 0 -j ${cores} RESULT_VARIABLE rc)
list(LENGTH sources count)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "some of the ${count} sources do not compile for Windows (the FAILED lines above)")
endif()

# The platform functions the objects call, against those the Windows ground
# defines.
set(defining "")
set(all_objects "")
foreach(src IN LISTS sources)
  set(object "${WORK_DIR}/objects/${src}.o")
  list(APPEND all_objects "${object}")
  if(src MATCHES "^src/platform/" OR src STREQUAL "src/common/files.cpp" OR src STREQUAL "src/common/error.cpp")
    list(APPEND defining "${object}")
  endif()
endforeach()
execute_process(COMMAND "${NM}" -C --defined-only ${defining} OUTPUT_VARIABLE defined_text RESULT_VARIABLE nm_rc)
execute_process(COMMAND "${NM}" -C --undefined-only ${all_objects} OUTPUT_VARIABLE used_text RESULT_VARIABLE nm_rc2)
if(NOT nm_rc EQUAL 0 OR NOT nm_rc2 EQUAL 0)
  message(FATAL_ERROR "${NM} could not read the Windows objects")
endif()
# One symbol per line: "<address> T name" or "U name"; object headers and
# blank lines carry no " T " or " U ".
string(REGEX MATCHALL "[ \t][A-Za-z][ \t]arvolet::platform::[^\n]*" defined_lines "${defined_text}")
string(REGEX MATCHALL "[ \t]U[ \t]arvolet::platform::[^\n]*" used_lines "${used_text}")
set(defined "")
foreach(line IN LISTS defined_lines)
  string(REGEX REPLACE "^[ \t][A-Za-z][ \t]" "" name "${line}")
  list(APPEND defined "${name}")
endforeach()
set(missing "")
foreach(line IN LISTS used_lines)
  string(REGEX REPLACE "^[ \t]U[ \t]" "" name "${line}")
  list(FIND defined "${name}" at)
  if(at EQUAL -1)
    list(APPEND missing "${name}")
  endif()
endforeach()
list(REMOVE_DUPLICATES missing)
if(missing)
  list(JOIN missing "\n  " missing_text)
  message(FATAL_ERROR "platform functions that Windows code calls and no *_windows.cpp defines:\n  ${missing_text}")
endif()
message(STATUS "${count} sources compile for Windows; every platform function they call is defined there")
