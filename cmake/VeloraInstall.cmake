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

# The shipped binaries: stripped copies without debug information, each
# linked by name and checksum (.gnu_debuglink) to its debug file in symbols/,
# which stays beside the build so that a crash in the field can still be read
# (a debugger finds the file beside the binary or in its debug-file folder).
# The reference encoder filter ships too: a COM server that regsvr32 registers
# under the writers' GUIDs, so that the writers have an encoder filter to create.
set(VELORA_SHIPPED_TARGETS MoxCore MoxGrph MoxEnc MoxHost VLRegView VLLoadCheck VLBrowser
                           EncoderFixture)
set(VELORA_SHIPPED_FILES "")
function(velora_ship source name)
    set(shipped ${VELORA_SHIPPED_DIR}/${name})
    set(symbols ${VELORA_SYMBOLS_DIR}/${name}.debug)
    add_custom_command(OUTPUT ${shipped} ${symbols}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${VELORA_SHIPPED_DIR}
                               ${VELORA_SYMBOLS_DIR}
                       COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${source} ${symbols}
                       COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${symbols}
                               ${source} ${shipped}
                       DEPENDS ${source} ${ARGN}
                       COMMENT "Stripping ${name}, its debug information in symbols/"
                       VERBATIM)
    set(VELORA_SHIPPED_FILES ${VELORA_SHIPPED_FILES} ${shipped} PARENT_SCOPE)
endfunction()
# A target's file name, which an output of a custom command cannot take from
# a generator expression.
function(velora_file_name target out)
    get_target_property(type ${target} TYPE)
    get_target_property(prefix ${target} PREFIX)
    get_target_property(suffix ${target} SUFFIX)
    get_target_property(base ${target} OUTPUT_NAME)
    if(NOT base)
        set(base ${target})
    endif()
    if(type STREQUAL "EXECUTABLE")
        set(default_prefix "")
        set(default_suffix ${CMAKE_EXECUTABLE_SUFFIX})
    else()
        set(default_prefix ${CMAKE_SHARED_LIBRARY_PREFIX})
        set(default_suffix ${CMAKE_SHARED_LIBRARY_SUFFIX})
    endif()
    if(NOT prefix AND NOT prefix STREQUAL "")
        set(prefix ${default_prefix})
    endif()
    if(NOT suffix)
        set(suffix ${default_suffix})
    endif()
    set(${out} ${prefix}${base}${suffix} PARENT_SCOPE)
endfunction()
foreach(target IN LISTS VELORA_SHIPPED_TARGETS)
    velora_file_name(${target} name)
    velora_ship($<TARGET_FILE:${target}> ${name} ${target})
endforeach()
foreach(dll IN LISTS VELORA_RUNTIME_DLLS)
    get_filename_component(name ${dll} NAME)
    velora_ship(${dll} ${name})
endforeach()
add_custom_target(VeloraShipped ALL DEPENDS ${VELORA_SHIPPED_FILES})

# The module and the host libraries are installed from shipped/; their targets
# are installed only for the import libraries and the CMake package, their
# full DLLs only on request (the component Unstripped).
install(TARGETS MoxCore MoxGrph MoxEnc EXPORT VeloraTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Unstripped EXCLUDE_FROM_ALL
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(PROGRAMS ${VELORA_SHIPPED_FILES} DESTINATION ${CMAKE_INSTALL_BINDIR})
# The installed headers are the velora/ folders of the public include folders;
# the other public headers are for the build's own layers and programs.
install(DIRECTORY host/include/velora base/include/velora messages/include/velora
                  services/include/velora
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

The binaries are stripped; the build that made them keeps their debug
information in its symbols/ folder, one <file>.debug each, which a debugger
finds when it lies beside the binary.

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
