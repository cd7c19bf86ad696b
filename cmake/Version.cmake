# The one version of every program: the project's VERSION (2.07) and the
# build number below make the text "2.07 b01" that corlith-flash --version,
# the programs' Windows version information and their manifests show. Read
# through the generated header corlith/Version.h (target corlith_version).
set(CORLITH_BUILD 1)

math(EXPR CORLITH_VERSION_MAJOR "${PROJECT_VERSION_MAJOR}")
math(EXPR CORLITH_VERSION_MINOR "${PROJECT_VERSION_MINOR}")
if(CORLITH_BUILD LESS 10)
  set(CORLITH_VERSION_TEXT "${PROJECT_VERSION} b0${CORLITH_BUILD}")
else()
  set(CORLITH_VERSION_TEXT "${PROJECT_VERSION} b${CORLITH_BUILD}")
endif()
# Windows writes a version as four numbers: 2.7.0.1.
set(CORLITH_VERSION_QUAD "${CORLITH_VERSION_MAJOR}.${CORLITH_VERSION_MINOR}.0.${CORLITH_BUILD}")

configure_file(${PROJECT_SOURCE_DIR}/src/Version.h.in ${PROJECT_BINARY_DIR}/generated/corlith/Version.h @ONLY)
add_library(corlith_version INTERFACE)
target_include_directories(corlith_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
