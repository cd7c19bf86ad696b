# The port selection dialog, offscreen, over a register made by the test.
add_executable(corlith_selfrm_tests ${CMAKE_CURRENT_LIST_DIR}/SelFrmTest.cpp)
target_link_libraries(corlith_selfrm_tests PRIVATE corlith_selfrm corlith_qt_test_main GTest::gtest Qt6::Widgets)
gtest_discover_tests(corlith_selfrm_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 60)
