# Builds an example project against the installed package and runs it, with
# the commands of examples/README.md: configures with the toolchain file that
# the install tree carries, builds (which puts the package's DLLs beside the
# program), registers the installed reference encoder filter and module with
# regsvr32, runs the program from another folder with the installed wine-run
# and checks what it printed; unregisters both on every path. The Wine prefix
# is the test's own.
# Arguments: INSTALL_DIR, SOURCE_DIR, BUILD_DIR, WINEPREFIX, TOOLCHAIN (its
# file name in the package), PROGRAM, EXPECT (texts the output must hold,
# ;-separated).
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
                    ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "failed (${result}): ${command}\n${output}")
    endif()
endfunction()

set(bin ${INSTALL_DIR}/bin)
set(ENV{WINEPREFIX} ${WINEPREFIX})
file(REMOVE_RECURSE ${BUILD_DIR})
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR}
    -DCMAKE_TOOLCHAIN_FILE=${INSTALL_DIR}/lib/cmake/Velora/${TOOLCHAIN}
    -DCMAKE_PREFIX_PATH=${INSTALL_DIR})
run(${CMAKE_COMMAND} --build ${BUILD_DIR})

set(servers EncoderFixture.dll MoxEnc.mox)
set(unregistered "")
foreach(server IN LISTS servers)
    execute_process(COMMAND ${CMAKE_COMMAND} -E chdir ${bin} ./wine-run regsvr32 /s ${server}
                    RESULT_VARIABLE registered)
    if(NOT registered EQUAL 0)
        set(unregistered "${server} (${registered})")
        break()
    endif()
endforeach()
if(NOT unregistered)
    execute_process(COMMAND ${bin}/wine-run ${BUILD_DIR}/${PROGRAM} WORKING_DIRECTORY ${INSTALL_DIR}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
endif()
foreach(server IN LISTS servers)
    execute_process(COMMAND ${CMAKE_COMMAND} -E chdir ${bin} ./wine-run regsvr32 /s /u ${server})
endforeach()
if(unregistered)
    message(FATAL_ERROR "regsvr32 failed: ${unregistered}")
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
