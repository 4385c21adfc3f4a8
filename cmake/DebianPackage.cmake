# The Debian package: `cpack` in a build folder configured with the prefix /usr (tools/package.sh does both).
set(GAUGEWELL_MAINTAINER "Gaugewell maintainers <maintainers@users.noreply.c-seed-6b9f0766.example>")

# Debian's policy wants the copyright file and, for a package of our own, the changelog in its documentation
# folder; the changelog entry is the current version's.
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/gaugewell)
execute_process(COMMAND date -u -R -d "${GAUGEWELL_RELEASE_DATE} 12:00:00"
    OUTPUT_VARIABLE GAUGEWELL_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${PROJECT_SOURCE_DIR}/resources/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
    COMMAND gzip -9nkf ${PROJECT_BINARY_DIR}/debian/changelog
    DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog
    VERBATIM)
add_custom_target(gaugewell_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
    DESTINATION ${doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME gaugewell)
set(CPACK_PACKAGE_VENDOR "The Gaugewell developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tray gauge of an AI coding assistant's 5-hour usage window")
set(CPACK_PACKAGE_DESCRIPTION "Gaugewell shows in the system tray how much of the current 5-hour usage
window of an AI coding assistant has been spent. It reads the session logs the
assistant writes, prices every reply by its model and token counts, and
measures the cost of the last five hours against a cost cap. It talks to no
server.

The package holds the tray application with its card, notifications and
settings, and gaugewell-cli, which prints the same figures for terminals,
scripts and status bars such as waybar.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${GAUGEWELL_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Library dependencies from the binaries, by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The rounded face of the large numbers; a default face stands in without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-quicksand)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The QML modules the views import are loaded at run time, so no library dependency names them: they are found
# when the package is made, from the imports of the views' QML files and the Debian packages that hold them.
get_target_property(GAUGEWELL_QMLIMPORTSCANNER Qt6::qmlimportscanner IMPORTED_LOCATION)
set(GAUGEWELL_QML_SOURCES_DIR ${PROJECT_SOURCE_DIR}/src/views)
set(GAUGEWELL_QML_IMPORTS_DIR ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_QML})
configure_file(${PROJECT_SOURCE_DIR}/cmake/DebianPackageConfig.cmake.in ${PROJECT_BINARY_DIR}/DebianPackageConfig.cmake
    @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/DebianPackageConfig.cmake)

include(CPack)
