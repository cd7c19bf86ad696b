# The "Com Port Selection" dialog and the port list it shows.
add_library(corlith_selfrm STATIC ${CMAKE_CURRENT_LIST_DIR}/SelFrm.cpp)
target_include_directories(corlith_selfrm PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(corlith_selfrm PUBLIC corlith_serial corlith_vcl corlith_platform corlith_vcl_core)
