# The Windows release: `cmake --build build-windows --target package` makes
# corlith-<version>-win64.zip with corlith.exe, the console program
# corlith-flash.exe, a README for Windows users and the licence, all at the
# top of the archive. The programs are statically linked, so nothing has to
# be installed beside them.
install(TARGETS corlith corlith-flash RUNTIME DESTINATION .)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt ${PROJECT_BINARY_DIR}/README.txt
               @ONLY NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
# The licence: the text of the Debian package's copyright file, for Windows.
file(READ ${PROJECT_SOURCE_DIR}/packaging/copyright _corlith_copyright)
if(NOT _corlith_copyright MATCHES "\nCopyright: ([^\n]*)\nLicense: [^\n]*\n(( [^\n]*\n)+)")
  message(FATAL_ERROR "packaging/copyright: no Copyright and License paragraph")
endif()
set(_corlith_holder "${CMAKE_MATCH_1}")
# The paragraph's lines without their indent.
string(REGEX REPLACE "(^|\n) " "\\1" _corlith_licence "${CMAKE_MATCH_2}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/LICENSE.txt
     CONTENT "corlith ${PROJECT_VERSION}\nCopyright: ${_corlith_holder}\n\n${_corlith_licence}" NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME corlith)
set(CPACK_PACKAGE_VENDOR Ortelan)
set(CPACK_PACKAGE_FILE_NAME corlith-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# Without the debugging information of the build: a smaller download.
set(CPACK_STRIP_FILES TRUE)
include(CPack)
