# The libraries of the host side when it is built for another processor (the be preset): the
# Debian packages hold them only for the build machine, so GoogleTest is built from its sources
# (package googletest) and fmt, CLI11 and nlohmann-json are used header-only. Their headers are
# linked into one folder of the build tree so that the build machine's other headers stay out of
# the cross compiler's search path.
set(TORVEL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(TORVEL_HEADER_ONLY_ROOT /usr/include CACHE PATH "where fmt/, CLI/ and nlohmann/ are")

set(header_dir ${CMAKE_BINARY_DIR}/header_only)
file(MAKE_DIRECTORY ${header_dir})
foreach(lib fmt CLI nlohmann)
  if(NOT EXISTS ${TORVEL_HEADER_ONLY_ROOT}/${lib})
    message(FATAL_ERROR "${TORVEL_HEADER_ONLY_ROOT}/${lib} is missing (packages libfmt-dev, libcli11-dev, nlohmann-json3-dev)")
  endif()
  file(CREATE_LINK ${TORVEL_HEADER_ONLY_ROOT}/${lib} ${header_dir}/${lib} SYMBOLIC)
endforeach()

add_library(torvel_header_only INTERFACE)
target_include_directories(torvel_header_only SYSTEM INTERFACE ${header_dir})
add_library(fmt::fmt ALIAS torvel_header_only)
add_library(CLI11::CLI11 ALIAS torvel_header_only)
add_library(nlohmann_json::nlohmann_json ALIAS torvel_header_only)
target_compile_definitions(torvel_header_only INTERFACE FMT_HEADER_ONLY)

if(NOT EXISTS ${TORVEL_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "${TORVEL_GOOGLETEST_SOURCE} holds no GoogleTest sources (package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# Its own build gives the GTest:: names the tests link with.
add_subdirectory(${TORVEL_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
