# stb_image_resize (header-only, Debian's libstb-dev) as the target pg_stb.
# As with nlohmann-json, the MinGW build reads the same Debian header through a
# directory of its own in the build tree, so no other Linux header joins the
# cross build's include path.
find_path(PIXGRAB_STB_DIR stb_image_resize.h
  PATHS /usr/include/stb NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
  DOC "Directory holding stb_image_resize.h (scripts/setup.sh installs libstb-dev)")
if(NOT PIXGRAB_STB_DIR)
  message(FATAL_ERROR "stb_image_resize.h not found: run scripts/setup.sh (package libstb-dev)")
endif()
set(pg_stb_include "${PROJECT_BINARY_DIR}/stb")
file(MAKE_DIRECTORY "${pg_stb_include}")
file(CREATE_LINK "${PIXGRAB_STB_DIR}/stb_image_resize.h" "${pg_stb_include}/stb_image_resize.h" SYMBOLIC)
add_library(pg_stb INTERFACE)
target_include_directories(pg_stb SYSTEM INTERFACE "${pg_stb_include}")
