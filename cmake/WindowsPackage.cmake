# The Windows release: `cmake --build build-windows --target package` makes
# corlith-<version>-win64.zip with corlith.exe, the console program
# corlith-flash.exe and a README for Windows users, all at the top of the
# archive. The programs are statically linked, so nothing has to be
# installed beside them.
install(TARGETS corlith corlith-flash RUNTIME DESTINATION .)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt ${PROJECT_BINARY_DIR}/README.txt
               @ONLY NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME corlith)
set(CPACK_PACKAGE_VENDOR Ortelan)
set(CPACK_PACKAGE_FILE_NAME corlith-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# Without the debugging information of the build: a smaller download.
set(CPACK_STRIP_FILES TRUE)
include(CPack)
