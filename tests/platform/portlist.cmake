# The COM port list over a register folder and device tree made by the test.
add_executable(corlith_portlist_tests ${CMAKE_CURRENT_LIST_DIR}/PortListTest.cpp)
target_link_libraries(corlith_portlist_tests PRIVATE corlith_platform GTest::gtest GTest::gtest_main)
gtest_discover_tests(corlith_portlist_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 60)
