# The Debian packages, one per component of the one build, split the way Debian splits them:
#   qvpcutility        the windows, the demo and the simulated clocks (component qvpcutility)
#   qvclock            the command line (component qvclock)
#   qvclock-exporter   the Prometheus exporter, its systemd unit, options file, alert rules and
#                      examples (component qvclock-exporter)
# cpack -G DEB in the build directory (scripts/package) makes all three; .ci/package checks
# each with lintian.
set(CPACK_PACKAGE_NAME qvpcutility)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Velorand)
set(CPACK_PACKAGE_CONTACT "Velorand <support@velorand.example>")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL qvpcutility qvclock qvclock-exporter)
set(CPACK_DEBIAN_PACKAGE_SOURCE qvpcutility)
set(qv_package_names qvpcutility qvclock qvclock-exporter)
set(CPACK_DEBIAN_QVPCUTILITY_PACKAGE_NAME qvpcutility)
set(CPACK_DEBIAN_QVCLOCK_PACKAGE_NAME qvclock)
set(CPACK_DEBIAN_QVCLOCK-EXPORTER_PACKAGE_NAME qvclock-exporter)
# Descriptions: the summary, then lines of at most 79 characters (the control file indents
# them by one).
set(CPACK_DEBIAN_QVPCUTILITY_DESCRIPTION "Find, set up and monitor PoE network clocks
A desktop utility for technicians who install PoE network clocks.
It finds the clocks on the local network segment by a UDP broadcast, lists
them, changes their network settings and opens a monitor on one clock: its
status, time, date, display, time zone, daylight saving and NTP settings,
reboot, firmware load from Intel HEX files, and configuration dump and load.
A production test checks one freshly connected clock at a factory station.

qvpcutility-demo tries the utility against simulated clocks (qvclock-sim) in a
private network lab, where nothing it sends can reach a real network.")
set(CPACK_DEBIAN_QVCLOCK_DESCRIPTION "Command line for PoE network clocks
qvclock finds the PoE network clocks of a site, reads their status, sets their
time, time zone and network settings, loads firmware and configurations and
reboots them, from a shell or a script, on one clock or a whole site at once,
with tables, CSV or JSON lines (see its manual page). It needs no display.")
set(CPACK_DEBIAN_QVCLOCK-EXPORTER_DESCRIPTION "Prometheus exporter for PoE network clocks
qvclock-exporter watches the PoE network clocks of a site for Prometheus: the
clocks its periodic scan finds on /metrics, or one clock per scrape on /probe,
with their time offset, battery, time zone, NTP and the fleet's flags. It only
reads from the clocks.

The package holds a hardened systemd unit, its options file
/etc/default/qvclock-exporter, alert rules for Prometheus and an example
Prometheus configuration. It needs no display.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY qvpcutility)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QV_MAKER_WEB_ADDRESS})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The lab of qvpcutility-demo sets up its network with ip. The window needs Qt's platform
# plugins, which libqt6gui6 only recommends.
set(CPACK_DEBIAN_QVPCUTILITY_PACKAGE_DEPENDS "iproute2, qt6-qpa-plugins")
# qvclock was in the qvpcutility package up to this version.
set(CPACK_DEBIAN_QVCLOCK_PACKAGE_REPLACES "qvpcutility (<< ${PROJECT_VERSION}.1~)")
set(CPACK_DEBIAN_QVCLOCK_PACKAGE_SECTION net)
set(CPACK_DEBIAN_QVCLOCK-EXPORTER_PACKAGE_SECTION net)
# The unit is enabled and started on installation, stopped on removal and forgotten on
# purge, as debhelper's systemd snippets do it (deb-systemd-helper, deb-systemd-invoke).
set(CPACK_DEBIAN_QVCLOCK-EXPORTER_PACKAGE_DEPENDS "init-system-helpers (>= 1.52)")
set(CPACK_DEBIAN_QVCLOCK-EXPORTER_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/resources/exporter-debian/conffiles
    ${PROJECT_SOURCE_DIR}/resources/exporter-debian/postinst
    ${PROJECT_SOURCE_DIR}/resources/exporter-debian/prerm
    ${PROJECT_SOURCE_DIR}/resources/exporter-debian/postrm)

# What Debian wants in /usr/share/doc/<package> of each package: the copyright in its
# machine-readable format and, for a native package, the changelog as changelog.gz.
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
foreach(component package IN ZIP_LISTS CPACK_COMPONENTS_ALL qv_package_names)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/doc/qvclock-json.md.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qvclock
        COMPONENT qvclock)

# The exporter's alert rules where a Prometheus configuration names them, and the examples.
install(FILES ${PROJECT_SOURCE_DIR}/contrib/prometheus/qvclock-alerts.yml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/qvclock-exporter COMPONENT qvclock-exporter)
install(FILES ${PROJECT_SOURCE_DIR}/contrib/prometheus/prometheus.yml
              ${PROJECT_SOURCE_DIR}/contrib/prometheus/qvclock-targets.yml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qvclock-exporter/examples COMPONENT qvclock-exporter)

include(CPack)
