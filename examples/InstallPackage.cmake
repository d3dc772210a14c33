# Installs the build into a fresh staging tree, so that no file of an earlier
# install stands in for one that is no longer installed.
# Arguments: BUILD_DIR, INSTALL_DIR.
file(REMOVE_RECURSE ${INSTALL_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${INSTALL_DIR}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install ${BUILD_DIR} --prefix ${INSTALL_DIR} failed (${result})")
endif()
