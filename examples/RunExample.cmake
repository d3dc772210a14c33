# Installs the build into a staging tree, builds an example project against
# it, registers the staged module with regsvr32 (and the build's reference
# encoder filter, which the writers need), runs the example from the staged
# bin/ under Wine and checks what it printed. Unregisters the module and
# removes the component registry it created on every path.
# Arguments: BUILD_DIR, FILTER_DIR, SOURCE_DIR, STAGE_DIR, TOOLCHAIN, WINE_RUN,
# PROGRAM, EXPECT (texts the output must hold, ;-separated).
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
                    ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "failed (${result}): ${command}\n${output}")
    endif()
endfunction()

file(REMOVE_RECURSE ${STAGE_DIR})
set(bin ${STAGE_DIR}/install/bin)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE_DIR}/install)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${STAGE_DIR}/build
    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_PREFIX_PATH=${STAGE_DIR}/install
    -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${bin})
run(${CMAKE_COMMAND} --build ${STAGE_DIR}/build)

execute_process(COMMAND ${WINE_RUN} reg query "HKLM\\SOFTWARE\\Velora"
                RESULT_VARIABLE query OUTPUT_QUIET ERROR_QUIET)
run(${CMAKE_COMMAND} -E chdir ${FILTER_DIR} ${WINE_RUN} regsvr32 /s EncoderFixture.dll)
run(${CMAKE_COMMAND} -E chdir ${bin} ${WINE_RUN} regsvr32 /s MoxEnc.mox)
execute_process(COMMAND ${CMAKE_COMMAND} -E chdir ${bin} ${WINE_RUN} ${PROGRAM}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
execute_process(COMMAND ${CMAKE_COMMAND} -E chdir ${bin} ${WINE_RUN} regsvr32 /s /u MoxEnc.mox)
if(NOT query EQUAL 0)
    execute_process(COMMAND ${WINE_RUN} reg delete "HKLM\\SOFTWARE\\Velora" /f
                    OUTPUT_QUIET ERROR_QUIET)
endif()

message("${output}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} failed (${result})")
endif()
foreach(text IN LISTS EXPECT)
    string(FIND "${output}" "${text}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${PROGRAM} did not print \"${text}\"")
    endif()
endforeach()
