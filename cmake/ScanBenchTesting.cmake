# scanbench_add_test_suite(<layer> SOURCES ... [LIBS ...] [QT] [PROGRAM <name>])
#
# Builds tests/<layer> into one GoogleTest program and registers each test with CTest
# under the name "<layer>.<Suite>.<Test>", so `ctest -R '^<layer>\.'` runs one layer.
# QT suites bring their own main (tests/support/qt_test_main.cpp) that starts an
# offscreen QApplication after GoogleTest has parsed its flags. PROGRAM names a second test
# program of the same layer (default tests_<layer>), for suites that need a QApplication
# beside ones that must run without it.
if(NOT SCANBENCH_BUILD_TESTS)
  return()
endif()

find_package(GTest REQUIRED)
include(GoogleTest)

# Test programs see no scanner of the machine they run on (tests/support/NoMachineScanners.cpp).
set(SCANBENCH_TEST_ARTEFACTS ${CMAKE_BINARY_DIR}/test-artefacts)
file(MAKE_DIRECTORY ${SCANBENCH_TEST_ARTEFACTS}/no-sane-backends)
file(WRITE ${SCANBENCH_TEST_ARTEFACTS}/wia-no-devices.conf "sane = no\n")

function(scanbench_add_test_suite layer)
  cmake_parse_arguments(ARG "QT" "PROGRAM" "SOURCES;LIBS" ${ARGN})
  set(target tests_${layer})
  if(ARG_PROGRAM)
    set(target ${ARG_PROGRAM})
  endif()
  add_executable(${target} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/NoMachineScanners.cpp)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  if(ARG_QT)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/qt_test_main.cpp)
    target_link_libraries(${target} PRIVATE Qt6::Widgets)
  else()
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(${target} PRIVATE
    SCANBENCH_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    SCANBENCH_LIB_DIR="${SCANBENCH_LIB_DIR}"
    SCANBENCH_TWAIN_SOURCE_DIR="${SCANBENCH_TWAIN_SOURCE_DIR}"
    SCANBENCH_NO_SANE_BACKENDS_DIR="${SCANBENCH_TEST_ARTEFACTS}/no-sane-backends"
    SCANBENCH_NO_WIA_DEVICES_CONFIG="${SCANBENCH_TEST_ARTEFACTS}/wia-no-devices.conf")
  gtest_discover_tests(${target}
    TEST_PREFIX "${layer}."
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()
