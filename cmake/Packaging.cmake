# Release package of a Windows build: pixgrab-<version>-win64.zip (win32 for
# the i686 build) holding pixgrab.exe, README.txt, LICENSE.txt and
# THIRD-PARTY-NOTICES.txt, made by `cmake --build --preset windows --target
# package`, and beside the win64 one the MCP bundle pixgrab-<version>.mcpb.
# scripts/package.sh makes them all and writes SHA256SUMS beside them.
# Two builds of one commit give the same bytes: see PackageReproducible.cmake
# for the zip, the top-level CMakeLists.txt for the executable.

# Every build of the program checks that it imports only DLLs that are part
# of Windows (the list is in scripts/check-imports.sh); the stamp is written
# only when it does, so a failed check is repeated until it passes.
set(pg_imports_stamp "${PROJECT_BINARY_DIR}/pixgrab.imports-checked")
add_custom_command(OUTPUT "${pg_imports_stamp}"
  COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/check-imports.sh" "$<TARGET_FILE:pixgrab>"
  COMMAND "${CMAKE_COMMAND}" -E touch "${pg_imports_stamp}"
  DEPENDS pixgrab "${PROJECT_SOURCE_DIR}/scripts/check-imports.sh"
  COMMENT "Checking that pixgrab.exe imports only system DLLs"
  VERBATIM)
add_custom_target(pixgrab_imports ALL DEPENDS "${pg_imports_stamp}")

# The notices are traced to the Debian packages the build used, so packaging
# needs a Debian build host; elsewhere (MSYS2) the build goes on without it.
find_program(PIXGRAB_DPKG_QUERY dpkg-query)
find_package(Python3 COMPONENTS Interpreter)
if(NOT PIXGRAB_DPKG_QUERY OR NOT Python3_Interpreter_FOUND)
  message(STATUS "Release package: not offered (needs dpkg-query and python3 for the third-party notices)")
  return()
endif()

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(pg_package_arch win64)
else()
  set(pg_package_arch win32)
endif()

# The link map names every library member in pixgrab.exe; with the compiler's
# dependency files it tells cmake/notices.py what to give notice of.
set(pg_link_map "${PROJECT_BINARY_DIR}/pixgrab.map")
set(pg_notices "${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt")
target_link_options(pixgrab PRIVATE "LINKER:-Map=${pg_link_map}")
get_target_property(pg_link_dir pixgrab BINARY_DIR)
file(GLOB pg_notice_texts CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/notices/*.txt")
add_custom_command(OUTPUT "${pg_notices}"
  COMMAND Python3::Interpreter "${CMAKE_CURRENT_LIST_DIR}/notices.py"
    --map "${pg_link_map}" --link-dir "${pg_link_dir}"
    --project "${PROJECT_SOURCE_DIR}" --project "${PROJECT_BINARY_DIR}"
    --libraries-dir "${PIXGRAB_LIBRARIES_DIR}"
    --title "pixgrab ${PROJECT_VERSION} (${pg_package_arch}): third-party notices"
    --output "${pg_notices}"
  # dpkg's status file changes with every package installed or upgraded.
  DEPENDS pixgrab "${CMAKE_CURRENT_LIST_DIR}/notices.py" ${pg_notice_texts} /var/lib/dpkg/status
  COMMENT "Writing THIRD-PARTY-NOTICES.txt from the link map and the packages used"
  VERBATIM)
add_custom_target(pixgrab_notices ALL DEPENDS "${pg_notices}")

# The zip's papers are for a Windows user: a README written for the zip (the
# repository's README.md speaks of scripts and folders the zip lacks), and
# text files with CR LF line ends, which every Notepad shows as lines.
configure_file("${CMAKE_CURRENT_LIST_DIR}/release/README.txt.in" "${PROJECT_BINARY_DIR}/release/README.txt"
               @ONLY NEWLINE_STYLE CRLF)
configure_file("${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_BINARY_DIR}/release/LICENSE.txt" @ONLY NEWLINE_STYLE CRLF)

# The MCP bundle, pixgrab-<version>.mcpb: a zip that a desktop client
# installs as an extension (double-click), holding the x64 exe, its papers
# and manifest.json, which says how to start the server ("-mcp" with the two
# defaults the user sets at install: the longer side and the format). It is
# written in the zips' fixed form by normalize_zip.py on every build, which
# leaves it alone when it already holds the same bytes at the commit's time.
# The manifest's tools are the server's, each with the first sentence of its
# description (tests/release checks them against the server's tool table).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  string(REGEX REPLACE "^Copyright \\(c\\) " "" PIXGRAB_AUTHORS "${PIXGRAB_COPYRIGHT}")
  set(pg_bundle "${PROJECT_BINARY_DIR}/pixgrab-${PROJECT_VERSION}.mcpb")
  configure_file("${CMAKE_CURRENT_LIST_DIR}/release/manifest.json.in" "${PROJECT_BINARY_DIR}/release/manifest.json"
                 @ONLY NEWLINE_STYLE LF)
  add_custom_target(pixgrab_bundle ALL
    COMMAND Python3::Interpreter "${CMAKE_CURRENT_LIST_DIR}/normalize_zip.py" "${pg_bundle}"
      --source-dir "${PROJECT_SOURCE_DIR}"
      --files "$<TARGET_FILE:pixgrab>" "${PROJECT_BINARY_DIR}/release/LICENSE.txt" "${pg_notices}"
              "${PROJECT_BINARY_DIR}/release/manifest.json"
    BYPRODUCTS "${pg_bundle}"
    COMMENT "Writing the MCP bundle pixgrab-${PROJECT_VERSION}.mcpb"
    VERBATIM)
  add_dependencies(pixgrab_bundle pixgrab pixgrab_notices)
endif()

install(TARGETS pixgrab RUNTIME DESTINATION .)
install(FILES "${PROJECT_BINARY_DIR}/release/README.txt" "${PROJECT_BINARY_DIR}/release/LICENSE.txt" DESTINATION .)
install(FILES "${pg_notices}" DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "pixgrab-${PROJECT_VERSION}-${pg_package_arch}")
# pixgrab.exe and its papers at the top of the zip, with no folder around them.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/PackageReproducible.cmake")
set(CPACK_PIXGRAB_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_PIXGRAB_PYTHON "${Python3_EXECUTABLE}")
include(CPack)
