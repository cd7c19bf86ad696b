# The setup dialog TForm3 (created at start, never shown by the program).
add_library(corlith_setupfrm STATIC ${CMAKE_CURRENT_LIST_DIR}/setupfrm.cpp)
target_include_directories(corlith_setupfrm PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(corlith_setupfrm PUBLIC corlith_vcl)
