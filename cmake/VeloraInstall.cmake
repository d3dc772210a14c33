# Install layout: bin/ (DLLs and programs), lib/ (import libraries),
# include/, and the CMake package "Velora" for consumers.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS MoxCore MoxGrph MoxEnc EXPORT VeloraTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS MoxHost VLRegView RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VELORA_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY host/include/ writers/include/ messages/include/
                  services/include/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h"
        # The application-framework stand-in is linked into the module, not used by its users.
        PATTERN "AfxApp.h" EXCLUDE)

install(EXPORT VeloraTargets NAMESPACE Velora:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Velora)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/VeloraConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/VeloraConfig.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Velora)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/VeloraConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/VeloraConfig.cmake ${CMAKE_BINARY_DIR}/VeloraConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Velora)
