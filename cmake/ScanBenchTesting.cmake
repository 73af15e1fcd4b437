# scanbench_add_test_suite(<layer> SOURCES ... [LIBS ...] [QT] [PROGRAM <name>])
#
# Builds tests/<layer> into one GoogleTest program and registers each test with CTest
# under the name "<layer>.<Suite>.<Test>", so `ctest -R '^<layer>\.'` runs one layer.
# QT suites bring their own main (tests/support/qt_test_main.cpp) that starts an
# offscreen QApplication after GoogleTest has parsed its flags. PROGRAM names a second test
# program of the same layer (default tests_<layer>), for suites that need a QApplication
# beside ones that must run without it.

# Where the tests' own fixtures (managers, sources, backends) are built.
set(SCANBENCH_TEST_FIXTURES_DIR ${CMAKE_BINARY_DIR}/test-fixtures)
set(SCANBENCH_TEST_ARTEFACTS ${CMAKE_BINARY_DIR}/test-artefacts)

# The build tree's paths for tests and benchmarks (tests/support/BuildTree.h), compiled into one
# small library so that no other object of theirs carries a path of this checkout.
add_library(scanbench_build_tree STATIC ${PROJECT_SOURCE_DIR}/tests/support/BuildTree.cpp)
target_include_directories(scanbench_build_tree PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(scanbench_build_tree PRIVATE
  SCANBENCH_BUILD_DIR="${CMAKE_BINARY_DIR}"
  SCANBENCH_BIN_DIR="${SCANBENCH_BIN_DIR}"
  SCANBENCH_LIB_DIR="${SCANBENCH_LIB_DIR}"
  SCANBENCH_TWAIN_SOURCE_DIR="${SCANBENCH_TWAIN_SOURCE_DIR}"
  SCANBENCH_VIRTUAL_SCANNER_DIR="${SCANBENCH_VIRTUAL_SCANNER_DIR}"
  SCANBENCH_CMAKE_COMMAND="${CMAKE_COMMAND}"
  SCANBENCH_TEST_ARTEFACTS_DIR="${SCANBENCH_TEST_ARTEFACTS}"
  SCANBENCH_TEST_FIXTURES_DIR="${SCANBENCH_TEST_FIXTURES_DIR}")

if(NOT SCANBENCH_BUILD_TESTS)
  return()
endif()

find_package(GTest REQUIRED)
include(GoogleTest)

# Test programs see no scanner of the machine they run on (tests/support/NoMachineScanners.cpp).
file(MAKE_DIRECTORY ${SCANBENCH_TEST_ARTEFACTS}/no-sane-backends)
file(WRITE ${SCANBENCH_TEST_ARTEFACTS}/wia-no-devices.conf "sane = no\n")

function(scanbench_add_test_suite layer)
  cmake_parse_arguments(ARG "QT" "PROGRAM" "SOURCES;LIBS" ${ARGN})
  set(target tests_${layer})
  if(ARG_PROGRAM)
    set(target ${ARG_PROGRAM})
  endif()
  add_executable(${target} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/NoMachineScanners.cpp)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} scanbench_build_tree GTest::gtest GTest::gmock Threads::Threads)
  if(ARG_QT)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/qt_test_main.cpp)
    target_link_libraries(${target} PRIVATE Qt6::Widgets)
  else()
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  gtest_discover_tests(${target}
    TEST_PREFIX "${layer}."
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()
