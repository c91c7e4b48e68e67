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
include(CPack)
