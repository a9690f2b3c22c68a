# Target helpers shared by the folders' CMakeLists.
#
# Target names: a folder's libraries are gw_<folder>, or gw_<folder>_<part>
# when it has several (gw_sqlany_engine); its test binary is
# gw_<folder>_tests. The shared libraries that ship keep their file names
# through OUTPUT_NAME (gw_sqlany makes libdblib8.so). Programs, the
# operator tools and the small programs tests start are named for the file
# they make (regtool, svc_demo), since that is the name they are run by.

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

# The calling folder's test binary gw_<folder>_tests from its tests/*_test.cpp,
# registered with CTest as "<folder>.<Suite>.<Test>" (so `ctest -R '^net\.'`
# runs one folder); nothing when the folder has no tests.
#   PART         a second binary of the folder: gw_<folder>_<part>_tests from
#                <part>/tests/*_test.cpp, its tests "<folder>.<part>.<Suite>.<Test>"
#   LIBS         linked
#   DEPENDS      targets built first: programs and libraries the tests
#                start or load, found in GW_BIN_DIR
#   SOURCES      further sources of the binary, relative to tests/ (fakes,
#                shared fixtures)
#   DEFINITIONS  further compile definitions
function(gw_add_tests)
  cmake_parse_arguments(ARG "" "PART" "LIBS;DEPENDS;SOURCES;DEFINITIONS" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(tests ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  set(prefix ${folder})
  if(ARG_PART)
    set(tests ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_PART}/tests)
    set(prefix ${folder}.${ARG_PART})
    set(folder ${folder}_${ARG_PART})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${tests}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  list(TRANSFORM ARG_SOURCES PREPEND ${tests}/)
  set(name gw_${folder}_tests)
  add_executable(${name} ${sources} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE GW_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
                                             ${ARG_DEFINITIONS})
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  # LeakSanitizer's tracking of dynamic TLS (g++ 12 on glibc 2.36) can take
  # a garbage range for the TLS block of a library the tests load with
  # dlopen, and its scan at exit then crashes, depending only on the heap's
  # layout. Without that tracking the blocks are still scanned as the heap
  # memory they are, reachable from the thread, so no leak goes unseen.
  set(properties)
  if(GW_SANITIZE)
    set(properties PROPERTIES ENVIRONMENT "LSAN_OPTIONS=intercept_tls_get_addr=0")
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "${prefix}." DISCOVERY_TIMEOUT 60 ${properties})
endfunction()
