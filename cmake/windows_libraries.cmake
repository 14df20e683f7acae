# The third-party libraries of the Windows build, from the prefix that
# scripts/windows-deps.sh builds (static, mingw-w64), as imported targets of
# the same names the Linux build gets from find_package and pkg-config, so
# the targets above link them alike. Only the prefix's own folders are
# searched: never the build machine's /usr/include or /usr/lib.
set(ARVOLET_WINDOWS_PREFIX "" CACHE PATH
    "The prefix of the Windows libraries (bash scripts/windows-deps.sh prints it)")
if(NOT ARVOLET_WINDOWS_PREFIX OR NOT EXISTS "${ARVOLET_WINDOWS_PREFIX}/versions.txt")
  message(FATAL_ERROR "The Windows build needs -DARVOLET_WINDOWS_PREFIX=<the folder that "
                      "`bash scripts/windows-deps.sh` prints> (now: '${ARVOLET_WINDOWS_PREFIX}')")
endif()
set(arvolet_win_include "${ARVOLET_WINDOWS_PREFIX}/include")
set(arvolet_win_lib "${ARVOLET_WINDOWS_PREFIX}/lib")
set(arvolet_mingw_lib "${CMAKE_FIND_ROOT_PATH}/lib")

# arvolet_windows_library(<target> <archive> [DEFINES ...] [LINKS ...])
function(arvolet_windows_library target archive)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "DEFINES;LINKS")
  if(NOT EXISTS "${archive}")
    message(FATAL_ERROR "${archive} is missing: the prefix is incomplete, build it again "
                        "(bash scripts/windows-deps.sh)")
  endif()
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${archive}"
    INTERFACE_INCLUDE_DIRECTORIES "${arvolet_win_include}"
    INTERFACE_COMPILE_DEFINITIONS "${arg_DEFINES}"
    INTERFACE_LINK_LIBRARIES "${arg_LINKS}")
endfunction()

# arvolet_windows_headers(<target>): a header-only library of the prefix.
function(arvolet_windows_headers target)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${arvolet_win_include}")
endfunction()

find_package(Threads REQUIRED)
arvolet_windows_library(arvolet::zlib "${arvolet_mingw_lib}/libz.a")
arvolet_windows_library(OpenSSL::Crypto "${arvolet_win_lib}/libcrypto.a" LINKS ws2_32 gdi32 crypt32 advapi32 user32)
arvolet_windows_library(OpenSSL::SSL "${arvolet_win_lib}/libssl.a" LINKS OpenSSL::Crypto)
arvolet_windows_library(CURL::libcurl "${arvolet_win_lib}/libcurl.a" DEFINES CURL_STATICLIB
  LINKS OpenSSL::SSL OpenSSL::Crypto arvolet::zlib ws2_32 crypt32 bcrypt advapi32)
arvolet_windows_library(PkgConfig::LIBZIP "${arvolet_win_lib}/libzip.a" DEFINES ZIP_STATIC
  LINKS arvolet::zlib advapi32 bcrypt)
arvolet_windows_library(PkgConfig::RE2 "${arvolet_win_lib}/libre2.a" LINKS Threads::Threads)
arvolet_windows_library(arvolet::icudata "${arvolet_win_lib}/libsicudt.a")
arvolet_windows_library(PkgConfig::ICU "${arvolet_win_lib}/libsicuuc.a" DEFINES U_STATIC_IMPLEMENTATION
  LINKS arvolet::icudata)
arvolet_windows_headers(nlohmann_json::nlohmann_json)
arvolet_windows_headers(CLI11::CLI11)
arvolet_windows_headers(Boost::headers)
# Asio's sockets.
set_target_properties(Boost::headers PROPERTIES INTERFACE_LINK_LIBRARIES "ws2_32;mswsock")

# Each program is one file that runs without the compiler's DLLs beside it.
add_link_options(-static)
