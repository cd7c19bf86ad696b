# The window pieces of the toolkit layer, on Qt Widgets. Only these .cpp files
# include Qt headers; the layer's headers forward-declare what they hold.
add_library(corlith_vcl STATIC
  ${CMAKE_CURRENT_LIST_DIR}/WidgetSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Forms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Application.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StdCtrls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ComCtrls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExtCtrls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Menus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Dialogs.cpp
)
target_link_libraries(corlith_vcl PUBLIC corlith_vcl_core PRIVATE Qt6::Widgets)
