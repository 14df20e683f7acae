# The tests' own libraries in the Windows build: GoogleTest and GoogleMock
# from the sources of Debian's googletest package, cpp-httplib's whole header
# from the Windows prefix (scripts/windows-deps.sh), zlib as the library has it.
set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian's googletest package)")
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

if(NOT EXISTS "${ARVOLET_WINDOWS_PREFIX}/include/httplib.h")
  message(FATAL_ERROR "${ARVOLET_WINDOWS_PREFIX}/include/httplib.h is missing: build the prefix again "
                      "(bash scripts/windows-deps.sh)")
endif()
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
set_target_properties(PkgConfig::HTTPLIB PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${ARVOLET_WINDOWS_PREFIX}/include"
  INTERFACE_COMPILE_DEFINITIONS "CPPHTTPLIB_OPENSSL_SUPPORT;CPPHTTPLIB_ZLIB_SUPPORT;CPPHTTPLIB_USE_POLL"
  INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;OpenSSL::Crypto;arvolet::zlib;ws2_32;crypt32")
add_library(ZLIB::ZLIB ALIAS arvolet::zlib)
