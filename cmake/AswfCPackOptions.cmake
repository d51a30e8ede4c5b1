# Per generator: the .deb installs under /usr, the tar.gz is a tree to
# unpack anywhere (everything in it is relative).
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_SET_DESTDIR OFF)
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()
