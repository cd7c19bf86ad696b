# Tests of the S-record loader, the image table export and the typed byte files.
add_executable(corlith_srec_tests
  ${CMAKE_CURRENT_LIST_DIR}/SRecordLoaderTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SRecordFileOpsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageTableExportTest.cpp
)
target_link_libraries(corlith_srec_tests PRIVATE corlith_srec GTest::gtest_main)
gtest_discover_tests(corlith_srec_tests DISCOVERY_MODE PRE_TEST)
