# The S-record loader and the image table export. Needs only the working
# image's header and the toolkit core (typed byte files), no Qt.
add_library(corlith_srec STATIC
  ${CMAKE_CURRENT_LIST_DIR}/datasupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageTable.cpp
)
target_include_directories(corlith_srec PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(corlith_srec PUBLIC corlith_vcl_core)
