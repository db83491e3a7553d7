# Run by CPack once it has written the zip (CPACK_POST_BUILD_SCRIPTS): the zip
# is written again so that two builds of one commit give the same bytes,
# wherever, whenever and by whom they are packed (cmake/normalize_zip.py says
# what CPack leaves to chance).
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
  execute_process(
    COMMAND "${CPACK_PIXGRAB_PYTHON}" "${CPACK_PIXGRAB_SOURCE_DIR}/cmake/normalize_zip.py"
            "${zip}" --source-dir "${CPACK_PIXGRAB_SOURCE_DIR}"
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Could not make ${zip} reproducible")
  endif()
endforeach()
