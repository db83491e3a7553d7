# The third-party libraries every build links: zlib (the PNG codec's
# deflate), libjpeg-turbo and libwebp (the JPEG and WebP encoders).
#
# The Windows cross builds link what scripts/build-libraries.sh built from
# Debian's source packages into build/libraries/<target>/<library>, all
# static. zlib may fall back to the packaged MinGW zlib; libjpeg-turbo and
# libwebp have no MinGW package, so a cross build without them stops at the
# configure step with a line saying what to run. A native Windows build
# (MSYS2) and the Linux build find the system's libraries: Debian's
# libjpeg62-turbo-dev and libwebp-dev here, so the encoders are unit-tested
# on Linux with the same library versions the cross builds compile.

if(WIN32 AND PIXGRAB_MINGW_TRIPLE)
  set(PIXGRAB_LIBRARIES_DIR "${PROJECT_SOURCE_DIR}/build/libraries/${PIXGRAB_MINGW_TRIPLE}" CACHE PATH
      "Libraries built by scripts/build-libraries.sh (<library>/include, <library>/lib)")
endif()

# Points the cache variables of a library at its build under
# PIXGRAB_LIBRARIES_DIR when it is there; forgets them when they pointed
# into the project's build folder (there, or where an earlier layout kept
# them) and it is gone, so that the next look finds what else there is.
function(pg_use_built_library name include_var library_vars library_file)
  if(NOT PIXGRAB_LIBRARIES_DIR)
    return()
  endif()
  set(dir "${PIXGRAB_LIBRARIES_DIR}/${name}")
  if(EXISTS "${dir}/lib/${library_file}" AND EXISTS "${dir}/stamp")
    set(${include_var} "${dir}/include" CACHE PATH "${name} headers" FORCE)
    foreach(var IN LISTS library_vars)
      set(${var} "${dir}/lib/${library_file}" CACHE FILEPATH "${name} library" FORCE)
    endforeach()
  elseif(${include_var} MATCHES "^${PROJECT_SOURCE_DIR}/build/")
    unset(${include_var} CACHE)
    foreach(var IN LISTS library_vars)
      unset(${var} CACHE)
    endforeach()
  endif()
endfunction()

# A cross build must have the library built for its target.
function(pg_require_built_library name file)
  if(PIXGRAB_LIBRARIES_DIR AND NOT EXISTS "${PIXGRAB_LIBRARIES_DIR}/${name}/lib/${file}")
    message(FATAL_ERROR "${name} is not built for ${PIXGRAB_MINGW_TRIPLE} in ${PIXGRAB_LIBRARIES_DIR}: "
                        "run scripts/setup.sh (which runs scripts/build-libraries.sh)")
  endif()
endfunction()

if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
pg_use_built_library(zlib ZLIB_INCLUDE_DIR "ZLIB_LIBRARY_RELEASE;ZLIB_LIBRARY" libz.a)
find_package(ZLIB REQUIRED)
message(STATUS "zlib: ${ZLIB_LIBRARIES} (${ZLIB_VERSION_STRING})")

pg_require_built_library(libjpeg-turbo libjpeg.a)
pg_use_built_library(libjpeg-turbo JPEG_INCLUDE_DIR "JPEG_LIBRARY_RELEASE;JPEG_LIBRARY" libjpeg.a)
find_package(JPEG REQUIRED)
message(STATUS "libjpeg: ${JPEG_LIBRARIES} (${JPEG_VERSION})")

pg_require_built_library(libwebp libwebp.a)
pg_use_built_library(libwebp PIXGRAB_WEBP_INCLUDE_DIR PIXGRAB_WEBP_LIBRARY libwebp.a)
find_path(PIXGRAB_WEBP_INCLUDE_DIR webp/encode.h)
find_library(PIXGRAB_WEBP_LIBRARY NAMES webp libwebp)
if(NOT PIXGRAB_WEBP_INCLUDE_DIR OR NOT PIXGRAB_WEBP_LIBRARY)
  message(FATAL_ERROR "libwebp not found (Debian: libwebp-dev; scripts/setup.sh installs it)")
endif()
add_library(pg_libwebp INTERFACE)
target_include_directories(pg_libwebp SYSTEM INTERFACE "${PIXGRAB_WEBP_INCLUDE_DIR}")
target_link_libraries(pg_libwebp INTERFACE "${PIXGRAB_WEBP_LIBRARY}")
message(STATUS "libwebp: ${PIXGRAB_WEBP_LIBRARY}")
