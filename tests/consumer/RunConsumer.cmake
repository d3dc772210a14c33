# Installs the build into a staging tree, builds the consumer project against
# it and runs the consumer from the staged bin/ under Wine.
# Arguments: BUILD_DIR, SOURCE_DIR, STAGE_DIR, TOOLCHAIN, WINE_RUN.
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "failed (${result}): ${command}")
    endif()
endfunction()

file(REMOVE_RECURSE ${STAGE_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE_DIR}/install)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${STAGE_DIR}/build
    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_PREFIX_PATH=${STAGE_DIR}/install
    -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${STAGE_DIR}/install/bin)
run(${CMAKE_COMMAND} --build ${STAGE_DIR}/build)
run(${CMAKE_COMMAND} -E chdir ${STAGE_DIR}/install/bin ${WINE_RUN} VeloraConsumer.exe)
