# The one version of the product. The project's VERSION gives the numbers; a
# pre-release tag (empty for a release) follows them with a hyphen. Everything
# else (class info, korvalest-host --version, Windows version resources,
# package names and metadata) is generated from these.
set(KORVALEST_VERSION_PRERELEASE "beta.1")
set(KORVALEST_VERSION "${PROJECT_VERSION}")
if(KORVALEST_VERSION_PRERELEASE)
  string(APPEND KORVALEST_VERSION "-${KORVALEST_VERSION_PRERELEASE}")
endif()

set(_version_dir "${CMAKE_BINARY_DIR}/generated/version")
configure_file("${CMAKE_CURRENT_LIST_DIR}/templates/korvalest_version.h.in" "${_version_dir}/korvalest_version.h" @ONLY)
add_library(korvalest_version INTERFACE)
target_include_directories(korvalest_version INTERFACE "${_version_dir}")

# scripts/package.sh names the packages from this file.
file(WRITE "${CMAKE_BINARY_DIR}/korvalest-version.txt" "${KORVALEST_VERSION}\n")

set(KORVALEST_VERSION_TEMPLATE_DIR "${CMAKE_CURRENT_LIST_DIR}/templates" CACHE INTERNAL "")

# korvalest_version_resource(<target> <description> <file name>): a Windows
# VERSIONINFO resource (Explorer's Details tab) in the target's file.
function(korvalest_version_resource target description file_name)
  if(NOT WIN32)
    return()
  endif()
  set(KORVALEST_RC_DESCRIPTION "${description}")
  set(KORVALEST_RC_FILE_NAME "${file_name}")
  set(KORVALEST_RC_INTERNAL_NAME "${target}")
  if(file_name MATCHES "\\.exe$")
    set(KORVALEST_RC_FILE_TYPE "VFT_APP")
  else()
    set(KORVALEST_RC_FILE_TYPE "VFT_DLL")
  endif()
  set(_rc "${CMAKE_BINARY_DIR}/generated/version/${target}.rc")
  configure_file("${KORVALEST_VERSION_TEMPLATE_DIR}/version.rc.in" "${_rc}" @ONLY)
  target_sources(${target} PRIVATE "${_rc}")
endfunction()
