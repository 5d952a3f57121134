# nlohmann json from Debian's nlohmann-json3-dev: header only. The cross
# compiler must not search /usr/include, so its headers are reached through a
# folder of their own in the build tree.
set(KORVALEST_JSON_DIR "/usr/include/nlohmann" CACHE PATH "Folder of nlohmann/json.hpp")
if(NOT EXISTS "${KORVALEST_JSON_DIR}/json.hpp")
  message(FATAL_ERROR "nlohmann json not found at ${KORVALEST_JSON_DIR}; install nlohmann-json3-dev")
endif()
set(_json_root "${CMAKE_BINARY_DIR}/json-include")
file(MAKE_DIRECTORY "${_json_root}")
file(CREATE_LINK "${KORVALEST_JSON_DIR}" "${_json_root}/nlohmann" SYMBOLIC)
add_library(korvalest_json INTERFACE)
target_include_directories(korvalest_json SYSTEM INTERFACE "${_json_root}")
