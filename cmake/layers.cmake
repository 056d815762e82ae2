# One library per layer of cmake/layers.txt, tolvik_<layer> (framework/gtk: tolvik_framework_gtk),
# linking exactly the layers it builds on. A layer's headers are found as "<layer>/…" only
# through an include folder of its own (a link to src/<layer>) that its library hands to those
# above it, so a header of a layer out of reach is not found. Each library also gets a link check,
# an empty program over all of its objects and nothing but its dependencies, so a call into a
# layer out of reach does not link. The program (app) and the fronts (tools) are executables;
# their dependencies are in TOLVIK_LAYER_DEPS_app and TOLVIK_LAYER_DEPS_tools.

set(TOLVIK_LAYER_INCLUDE ${CMAKE_BINARY_DIR}/layers)
set(TOLVIK_LAYER_CHECK_MAIN ${TOLVIK_LAYER_INCLUDE}/link_check_main.cpp)
file(WRITE ${TOLVIK_LAYER_CHECK_MAIN} "int main() { return 0; }\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/layers.txt)

# Files a layer's folder holds that are not its library's: the modules loaded at run time (see
# tolvik_module) and the backends not built here.
set(TOLVIK_LAYER_EXCLUDE "/src/(image/codec\\.cpp|updater/http\\.cpp|platform/win32/)")

file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/layers.txt TOLVIK_LAYER_LINES REGEX "^[a-z]")
set(TOLVIK_LAYERS)
foreach(line ${TOLVIK_LAYER_LINES})
  string(REGEX MATCH "^[^ \t]+" layer "${line}")
  list(APPEND TOLVIK_LAYERS ${layer})
endforeach()
foreach(line ${TOLVIK_LAYER_LINES})
  string(REGEX REPLACE "[ \t]+" ";" words "${line}")
  list(POP_FRONT words layer)
  string(REPLACE "/" "_" id ${layer})
  set(deps)
  foreach(dep ${words})
    string(REPLACE "/" "_" dep ${dep})
    list(APPEND deps tolvik_${dep})
  endforeach()
  set(TOLVIK_LAYER_DEPS_${id} ${deps})
  if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/src/${layer})
    continue()
  endif()
  set(link ${TOLVIK_LAYER_INCLUDE}/${id}/${layer})
  if(NOT IS_SYMLINK ${link})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${layer} ${link} SYMBOLIC)
  endif()
  if(layer STREQUAL "app")
    continue()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${layer}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "${TOLVIK_LAYER_EXCLUDE}")
  # A deeper layer's folder (framework/gtk inside framework) is not this one's.
  foreach(other ${TOLVIK_LAYERS})
    if(other MATCHES "^${layer}/")
      list(FILTER sources EXCLUDE REGEX "/src/${other}/")
    endif()
  endforeach()
  if(sources)
    add_library(tolvik_${id} STATIC ${sources})
    target_include_directories(tolvik_${id} PUBLIC ${TOLVIK_LAYER_INCLUDE}/${id})
    target_link_libraries(tolvik_${id} PUBLIC ${deps})
    add_executable(tolvik_${id}_link_check ${TOLVIK_LAYER_CHECK_MAIN})
    target_link_libraries(tolvik_${id}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,tolvik_${id}>")
    set_target_properties(tolvik_${id}_link_check PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${TOLVIK_LAYER_INCLUDE}/link-check)
  else()
    add_library(tolvik_${id} INTERFACE)
    target_include_directories(tolvik_${id} INTERFACE ${TOLVIK_LAYER_INCLUDE}/${id})
    target_link_libraries(tolvik_${id} INTERFACE ${deps})
  endif()
endforeach()
