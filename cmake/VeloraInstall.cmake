# Install layout: bin/ (DLLs and programs, the reference encoder filter and
# wine-run, which runs them under Wine), lib/ (import libraries), include/,
# the CMake package "Velora" for consumers with the toolchain file of the
# architecture it is built for, and README.txt, which says which that is.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VELORA_TOOLCHAIN mingw-${CMAKE_SYSTEM_PROCESSOR}.toolchain.cmake)
if(NOT EXISTS ${CMAKE_SOURCE_DIR}/cmake/${VELORA_TOOLCHAIN})
    message(FATAL_ERROR "No toolchain file cmake/${VELORA_TOOLCHAIN} for the processor "
                        "${CMAKE_SYSTEM_PROCESSOR}: configure with a preset (cmake --preset mingw "
                        "or mingw-x86_64)")
endif()
math(EXPR VELORA_BITS "${CMAKE_SIZEOF_VOID_P} * 8")
set(VELORA_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Velora)

install(TARGETS MoxCore MoxGrph MoxEnc EXPORT VeloraTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS MoxHost VLRegView VLLoadCheck VLBrowser RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The reference encoder filter: a COM server that regsvr32 registers under the
# writers' GUIDs, so that the writers have an encoder filter to create.
install(TARGETS EncoderFixture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VELORA_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY host/include/ writers/include/ messages/include/
                  services/include/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h"
        # The application-framework stand-in is linked into the module, not used by its users.
        PATTERN "AfxApp.h" EXCLUDE)

# wine-run of the install tree: its Wine prefix is wineprefix/ at the top of
# the tree unless the caller sets WINEPREFIX.
function(velora_configure_installed_wine_run output)
    set(VELORA_WINEPREFIX [[$(cd "$(dirname "$0")/.." && pwd)/wineprefix]])
    configure_file(${CMAKE_SOURCE_DIR}/tools/wine-run.in ${output} @ONLY)
endfunction()
velora_configure_installed_wine_run(${CMAKE_BINARY_DIR}/install-tree/wine-run)
install(PROGRAMS ${CMAKE_BINARY_DIR}/install-tree/wine-run DESTINATION ${CMAKE_INSTALL_BINDIR})

file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/install-tree/README.txt @ONLY CONTENT [[
Velora @PROJECT_VERSION@ for @CMAKE_SYSTEM_PROCESSOR@ Windows (@VELORA_BITS@-bit hosts)

bin/       the module MoxEnc.mox, the host libraries MoxCore.mox and MoxGrph.mox,
           the reference encoder filter EncoderFixture.dll, MoxHost.exe,
           VLRegView.exe, the component browser VLBrowser.exe, the load
           check's child VLLoadCheck@VELORA_BITS@.exe, the compiler's runtime
           DLLs, and wine-run, which runs
           a program under Wine in the prefix wineprefix/ beside bin/ (a
           WINEPREFIX you set wins)
include/   the headers
lib/       the import libraries and the CMake package Velora, with the
           toolchain file of this architecture:
           lib/cmake/Velora/@VELORA_TOOLCHAIN@

A project of yours: find_package(Velora), link Velora::MoxEnc, call
velora_copy_runtime_dlls(<your target>), and configure with
  -DCMAKE_TOOLCHAIN_FILE=<this tree>/lib/cmake/Velora/@VELORA_TOOLCHAIN@
  -DCMAKE_PREFIX_PATH=<this tree>
Before a program creates writers, register the module and the encoder filter:
  cd <this tree>/bin && ./wine-run regsvr32 EncoderFixture.dll && ./wine-run regsvr32 MoxEnc.mox
]])
install(FILES ${CMAKE_BINARY_DIR}/install-tree/README.txt DESTINATION .)

install(EXPORT VeloraTargets NAMESPACE Velora:: DESTINATION ${VELORA_PACKAGE_DIR})
set(VELORA_RUNTIME_DLL_NAMES "")
foreach(dll IN LISTS VELORA_RUNTIME_DLLS)
    get_filename_component(name ${dll} NAME)
    list(APPEND VELORA_RUNTIME_DLL_NAMES ${name})
endforeach()
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/VeloraConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/VeloraConfig.cmake
                              INSTALL_DESTINATION ${VELORA_PACKAGE_DIR}
                              PATH_VARS CMAKE_INSTALL_BINDIR)
# The version rules are CMake's own; VeloraConfigVersion.cmake applies them and
# then refuses a project configured for another target, naming the toolchain
# file that configures it for this one.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/VeloraVersionRules.cmake
                                 COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
configure_file(${CMAKE_SOURCE_DIR}/cmake/VeloraConfigVersion.cmake.in
               ${CMAKE_BINARY_DIR}/VeloraConfigVersion.cmake @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/VeloraConfig.cmake ${CMAKE_BINARY_DIR}/VeloraConfigVersion.cmake
              ${CMAKE_BINARY_DIR}/VeloraVersionRules.cmake
              ${CMAKE_SOURCE_DIR}/cmake/${VELORA_TOOLCHAIN}
        DESTINATION ${VELORA_PACKAGE_DIR})
