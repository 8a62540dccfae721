# The Debian package: cpack -G DEB in the build directory (scripts/package). .ci/package
# checks it with lintian.
set(CPACK_PACKAGE_NAME qvpcutility)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Velorand)
set(CPACK_PACKAGE_CONTACT "Velorand <support@velorand.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Find, set up and monitor PoE network clocks")
# Lines of at most 79 characters: the control file indents them by one.
set(CPACK_PACKAGE_DESCRIPTION "A desktop utility for technicians who install PoE network clocks.
It finds the clocks on the local network segment by a UDP broadcast, lists
them, changes their network settings and opens a monitor on one clock: its
status, time, date, display, time zone, daylight saving and NTP settings,
reboot, firmware load from Intel HEX files, and configuration dump and load.
A production test checks one freshly connected clock at a factory station.

qvclock does the same from a shell or a script, on one clock or a whole site at
once, with tables, CSV or JSON lines (see its manual page); it needs no
display.

qvpcutility-demo tries the utility against simulated clocks (qvclock-sim) in a
private network lab, where nothing it sends can reach a real network.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY qvpcutility)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QV_MAKER_WEB_ADDRESS})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The lab of qvpcutility-demo sets up its network with ip. The window needs Qt's platform
# plugins, which libqt6gui6 only recommends.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "iproute2, qt6-qpa-plugins")

# What Debian wants in /usr/share/doc/<package>: the copyright in its machine-readable format
# and, for a native package, the changelog as changelog.gz.
set(qv_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
execute_process(COMMAND date -u -R -d "${QV_RELEASE_DATE} 12:00:00"
                OUTPUT_VARIABLE QV_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${PROJECT_SOURCE_DIR}/resources/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
  COMMAND ${QV_GZIP} -9nf -k ${CMAKE_BINARY_DIR}/doc/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(qv_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
# The schema of qvclock's JSON lines, which qvclock(1) names; compressed as Debian compresses
# documents of more than 4 KiB.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/qvclock-json.md.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/qvclock-json.md ${CMAKE_BINARY_DIR}/doc/qvclock-json.md
  COMMAND ${QV_GZIP} -9nf ${CMAKE_BINARY_DIR}/doc/qvclock-json.md
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/qvclock-json.md
  COMMENT "Compressing the schema of qvclock's JSON lines"
  VERBATIM)
add_custom_target(qv_json_schema_doc ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/qvclock-json.md.gz)
install(FILES ${PROJECT_SOURCE_DIR}/resources/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
              ${CMAKE_BINARY_DIR}/doc/qvclock-json.md.gz
        DESTINATION ${qv_doc_dir})

include(CPack)
