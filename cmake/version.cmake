# The one version: project(VERSION) in CMakeLists.txt. The code (`tolvik::kVersion` in
# "program_version.hpp"), the embedded application configuration, the Windows resources and the
# packages take it from here.
set(TOLVIK_VERSION_DIR ${CMAKE_BINARY_DIR}/generated/version)
configure_file(${CMAKE_CURRENT_LIST_DIR}/program_version.hpp.in ${TOLVIK_VERSION_DIR}/program_version.hpp @ONLY)
add_library(tolvik_version INTERFACE)
target_include_directories(tolvik_version INTERFACE ${TOLVIK_VERSION_DIR})

# manifest/tolvik.json names the version as @PROJECT_VERSION@; the build embeds this copy.
set(TOLVIK_MANIFEST_JSON ${CMAKE_BINARY_DIR}/generated/tolvik.json)
configure_file(${CMAKE_SOURCE_DIR}/manifest/tolvik.json ${TOLVIK_MANIFEST_JSON} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/manifest/windows/tolvik.rc.in
  ${CMAKE_BINARY_DIR}/generated/windows/tolvik.rc @ONLY)
