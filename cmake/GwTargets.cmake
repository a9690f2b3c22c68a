# Target helpers shared by the folders' CMakeLists.

# One program per *.cpp in `folder`, each linked with the libraries that
# follow; the list of program targets is returned in `out_var`.
function(gw_add_programs out_var folder)
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  set(programs)
  foreach(source ${sources})
    get_filename_component(program ${source} NAME_WE)
    add_executable(${program} ${source})
    target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${program} PRIVATE ${ARGN})
    list(APPEND programs ${program})
  endforeach()
  set(${out_var} ${programs} PARENT_SCOPE)
endfunction()

# The test binary `name` from the *_test.cpp files in `folder`, registered
# with CTest; nothing when the folder has none. LIBS are linked, DEPENDS
# (programs the tests start) are built first and found in GW_BIN_DIR,
# PREFIX goes in front of every test name.
function(gw_add_tests name folder)
  cmake_parse_arguments(ARG "" "PREFIX" "LIBS;DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE GW_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "${ARG_PREFIX}" DISCOVERY_TIMEOUT 60)
endfunction()
