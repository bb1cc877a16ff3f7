# tvm_add_library(NAME LIBS ... EXCLUDE regex...): a static library of the
# folder's .cpp files (tests/ excluded). An empty folder still gives a library.
function(tvm_add_library name)
  cmake_parse_arguments(A "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(ex ${A_EXCLUDE})
    list(FILTER src EXCLUDE REGEX "${ex}")
  endforeach()
  set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
  file(WRITE ${empty} "// keeps an empty library buildable\n")
  add_library(${name} STATIC ${src} ${empty})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
endfunction()

# tvm_add_tests(NAME LIBS ...): one GoogleTest binary of the folder's
# tests/*.cpp, each test registered with CTest and run headless.
function(tvm_add_tests name)
  if(NOT TVM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  foreach(ex ${A_EXCLUDE})
    list(FILTER src EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT src)
    return()
  endif()
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE ${A_LIBS} tvm_testsupport GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()
