# nlohmann-json (header-only, Debian's nlohmann-json3-dev) as the target pg_json.
# The MinGW build reads the same Debian header: a directory of its own in the
# build tree links to it, so no other Linux header joins the cross build's
# include path.
find_path(PIXGRAB_NLOHMANN_JSON_DIR nlohmann/json.hpp
  PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
  DOC "Directory holding nlohmann/json.hpp (scripts/setup.sh installs nlohmann-json3-dev)")
if(NOT PIXGRAB_NLOHMANN_JSON_DIR)
  message(FATAL_ERROR "nlohmann/json.hpp not found: run scripts/setup.sh (package nlohmann-json3-dev)")
endif()
set(pg_json_include "${PROJECT_BINARY_DIR}/nlohmann-json")
file(MAKE_DIRECTORY "${pg_json_include}")
file(CREATE_LINK "${PIXGRAB_NLOHMANN_JSON_DIR}/nlohmann" "${pg_json_include}/nlohmann" SYMBOLIC)
add_library(pg_json INTERFACE)
target_include_directories(pg_json SYSTEM INTERFACE "${pg_json_include}")
