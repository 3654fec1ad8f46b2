# qvl_folder_tests(NAME LIBS... [REAL_TIME FILTER]): one GoogleTest executable of every
# *_test.cpp in the calling folder, linked with LIBS and registered with CTest test by test.
# The tests see the headers of LIBS and of their own folder, nothing else.
# Tests matching the gtest FILTER feed audio at the pace of a real host and run alone, so
# that a loaded machine does not make their worker threads miss deadlines.
function(qvl_folder_tests name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "REAL_TIME" "")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${arg_UNPARSED_ARGUMENTS} GTest::gtest GTest::gtest_main GTest::gmock)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  qvl_include_root(${name} ${folder})
  if(arg_REAL_TIME)
    gtest_discover_tests(${name} TEST_FILTER "-${arg_REAL_TIME}" DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 600)
    gtest_discover_tests(${name} TEST_FILTER "${arg_REAL_TIME}" DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
  endif()
endfunction()

# qvl_test_uses_onnxruntime(TARGET): a test binary that builds polyphonic workers itself gets
# ONNX Runtime beside it. Under the leak checker the runtime stays mapped for the whole run:
# each unload strands a few of its one-time allocations, which the checker could then
# neither reach nor name.
function(qvl_test_uses_onnxruntime target)
  qvl_copy_onnxruntime_beside(${target})
  if(QVL_SANITIZE MATCHES "address")
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/onnxruntime_pin.cpp)
    target_compile_definitions(${target} PRIVATE QVL_TEST_RUNTIME_PINNED)
  endif()
endfunction()
