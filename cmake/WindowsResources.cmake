# The Windows programs' resources, compiled by windres: icon, version
# information (packaging/windows/VersionInfo.rc over corlith/Version.h) and
# an application manifest that the build makes with the version filled in.
set(_corlith_res ${PROJECT_SOURCE_DIR}/packaging/windows)
set(_corlith_res_out ${PROJECT_BINARY_DIR}/resources)

function(corlith_windows_resources target)
  configure_file(${_corlith_res}/${target}.exe.manifest.in ${_corlith_res_out}/${target}.exe.manifest @ONLY)
  target_sources(${target} PRIVATE ${_corlith_res}/${target}.rc)
  # windres looks for the files an .rc names on its include path.
  target_include_directories(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:RC>:${_corlith_res};${_corlith_res_out};${PROJECT_BINARY_DIR}/generated>)
  set_source_files_properties(${_corlith_res}/${target}.rc TARGET_DIRECTORY ${target} PROPERTIES
    OBJECT_DEPENDS "${_corlith_res}/corlith.ico;${_corlith_res}/VersionInfo.rc;${_corlith_res_out}/${target}.exe.manifest;${PROJECT_BINARY_DIR}/generated/corlith/Version.h")
endfunction()

# corlith.exe is a window program: no console opens beside it.
set_target_properties(corlith PROPERTIES WIN32_EXECUTABLE TRUE)
corlith_windows_resources(corlith)
corlith_windows_resources(corlith-flash)
