# The Debian package: cpack -G DEB in a release build tree (make package).
# It holds what `cmake --install` installs, under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME padthump)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "The Padthump developers <padthump@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "drum-pad sampler played from the numeric keypad")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Padthump shows ten pads laid out like a numeric keypad; the keypad's digit\n"
  "keys play them at once, each pad a sound file with its own player. The ten\n"
  "choices are loaded and saved as a drumset file. Sound goes to JACK,\n"
  "PulseAudio or PipeWire, or ALSA.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links, as dpkg-shlibdeps finds them in the binary.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Directories and control files as dpkg makes them (0755, and 0644 for
# control files), whatever the umask of whoever builds the package.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# What a Debian package must carry beside the program: the manual page, the
# machine-readable copyright file and the package's changelog, the compressed
# ones as dpkg expects them (gzip -9, with no name or time in the header, so
# every build gives the same bytes).
set(PADTHUMP_PACKAGE_VERSION "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
file(STRINGS "${PROJECT_SOURCE_DIR}/data/changelog.Debian" PADTHUMP_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT PADTHUMP_CHANGELOG_TOP MATCHES "^padthump \\(${PADTHUMP_PACKAGE_VERSION}\\) ")
  message(FATAL_ERROR "data/changelog.Debian does not begin with version "
    "${PADTHUMP_PACKAGE_VERSION}: give the package's new version an entry there")
endif()
find_program(PADTHUMP_GZIP gzip REQUIRED)
set(PADTHUMP_DOC_DIR "${CMAKE_BINARY_DIR}/doc")
set(PADTHUMP_COMPRESSED_DOCS)
foreach(pair "padthump.1;padthump.1.gz" "changelog.Debian;changelog.Debian.gz")
  list(GET pair 0 source)
  list(GET pair 1 compressed)
  add_custom_command(
    OUTPUT "${PADTHUMP_DOC_DIR}/${compressed}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${PADTHUMP_DOC_DIR}"
    COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$2\"" "${PADTHUMP_GZIP}"
            "${PROJECT_SOURCE_DIR}/data/${source}" "${PADTHUMP_DOC_DIR}/${compressed}"
    DEPENDS "${PROJECT_SOURCE_DIR}/data/${source}"
    COMMENT "Compressing ${source}"
    VERBATIM
  )
  list(APPEND PADTHUMP_COMPRESSED_DOCS "${PADTHUMP_DOC_DIR}/${compressed}")
endforeach()
add_custom_target(package_docs ALL DEPENDS ${PADTHUMP_COMPRESSED_DOCS})
install(FILES "${PADTHUMP_DOC_DIR}/padthump.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${PROJECT_SOURCE_DIR}/data/copyright" "${PADTHUMP_DOC_DIR}/changelog.Debian.gz"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/padthump")

include(CPack)
