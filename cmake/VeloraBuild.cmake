# Build conventions shared by every target of the project.

# Warnings are errors on all of our own code.
function(velora_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# A host-style library: a DLL with the ".mox" extension and its import library.
function(velora_mox_library target)
    add_library(${target} SHARED ${ARGN})
    set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".mox"
                          IMPORT_PREFIX "lib" IMPORT_SUFFIX ".dll.a")
    velora_warnings(${target})
endfunction()

# COM-style exports (DllRegisterServer, DllGetClassObject, ...) are __stdcall;
# Windows tools look them up by their undecorated names.
function(velora_undecorated_exports target)
    target_link_options(${target} PRIVATE -Wl,--kill-at)
endfunction()

# velora_delay_load(PROGRAM LIBRARY): PROGRAM imports the functions of LIBRARY
# (a target of this build) through a delay-load table, so that it starts when
# LIBRARY cannot be loaded; the system loads LIBRARY at the first call. The
# linker writes LIBRARY's export list, from which dlltool makes the delay-load
# import library. Its members are joined into one object that PROGRAM links
# ahead of LIBRARY's own import library: linked from the archive, the i686 ld
# of binutils 2.40 resolves each function's thunk to address 0.
function(velora_delay_load program library)
    set(exports ${CMAKE_BINARY_DIR}/lib/${library}.def)
    set(archive ${CMAKE_BINARY_DIR}/lib/lib${library}-delayed.a)
    set(delayed ${CMAKE_BINARY_DIR}/lib/${library}-delayed.o)
    target_link_options(${library} PRIVATE -Wl,--output-def,${exports})
    add_custom_command(OUTPUT ${delayed}
                       COMMAND ${CMAKE_DLLTOOL} --input-def ${exports}
                               --dllname $<TARGET_FILE_NAME:${library}> --output-delaylib ${archive}
                       COMMAND ${CMAKE_LINKER} -r --whole-archive ${archive} -o ${delayed}
                       DEPENDS ${library}
                       COMMENT "Making the delay-load imports of ${library}"
                       VERBATIM)
    add_custom_target(${library}DelayLoad DEPENDS ${delayed})
    add_dependencies(${program} ${library}DelayLoad)
    target_link_libraries(${program} PRIVATE ${delayed} delayimp)
endfunction()

# The compiler's shared runtime DLLs sit beside our binaries, so that C++
# exceptions and RTTI cross module boundaries and the programs start anywhere.
# The 32-bit compiler unwinds with DWARF-2 tables, the 64-bit one with SEH.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(VELORA_GCC_RUNTIME libgcc_s_seh-1.dll)
else()
    set(VELORA_GCC_RUNTIME libgcc_s_dw2-1.dll)
endif()
set(VELORA_RUNTIME_DLLS "")
foreach(dll libstdc++-6.dll ${VELORA_GCC_RUNTIME} libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "${dll} not found beside ${CMAKE_CXX_COMPILER}")
    endif()
    get_filename_component(path "${path}" REALPATH)
    list(APPEND VELORA_RUNTIME_DLLS "${path}")
endforeach()
file(COPY ${VELORA_RUNTIME_DLLS} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})

# What ships, in the install tree and in the installer package, is the stripped
# copies of the binaries in shipped/, each linked to its debug information in
# symbols/ (cmake/VeloraInstall.cmake makes both); bin/ keeps the full
# binaries that the tests run.
set(VELORA_SHIPPED_DIR ${CMAKE_BINARY_DIR}/shipped)
set(VELORA_SYMBOLS_DIR ${CMAKE_BINARY_DIR}/symbols)

# Programs of this build run under Wine, in a prefix kept under the build tree
# unless the caller sets WINEPREFIX; the builds of both architectures share one
# prefix (the presets point the 64-bit build at the 32-bit build's), so that
# their registrations meet side by side.
set(VELORA_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix of this build's programs")
configure_file(${CMAKE_SOURCE_DIR}/tools/wine-run.in ${CMAKE_BINARY_DIR}/tools/wine-run
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
               GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(VELORA_WINE_RUN ${CMAKE_BINARY_DIR}/tools/wine-run)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELORA_WINE_RUN})

# velora_layer(NAME SOURCES ... [PUBLIC_USES target ...] [PRIVATE_USES target ...])
# One layer folder of the module. Its sources are compiled once, into the
# object library NAME, which MoxEnc links; its public headers, the folder's
# include/, are the interface library NAMEHeaders, all that a layer above, a
# program or a test sees of it. Its sources see their own folder and the
# public headers of the targets named in PUBLIC_USES (also needed by its
# public headers) and PRIVATE_USES (needed by its sources alone).
function(velora_layer name)
    cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_USES;PRIVATE_USES" ${ARGN})
    add_library(${name}Headers INTERFACE)
    target_include_directories(${name}Headers INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name}Headers INTERFACE ${ARG_PUBLIC_USES})
    add_library(${name} OBJECT ${ARG_SOURCES})
    velora_warnings(${name})
    # Compiled into the module, which exports what its public headers declare.
    target_compile_definitions(${name} PRIVATE VELORA_MODULE_BUILD)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${name}Headers PRIVATE ${ARG_PRIVATE_USES})
endfunction()
