# Runs in cpack after the files are staged. Declares the run-time libraries that dpkg-shlibdeps
# must map to a given package whatever the machine knows about them: yyjson is not packaged by
# Debian 12, so a copy built from source would otherwise be left out of Depends.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(_shlibdeps dpkg-shlibdeps)
if(NOT _shlibdeps)
  # Without it cpack would make a package with no library dependencies at all.
  message(FATAL_ERROR "dpkg-shlibdeps not found (Debian package dpkg-dev)")
endif()
# dpkg-shlibdeps runs in the staging folder and reads debian/shlibs.local there; cpack removes
# that folder again before it packs.
file(WRITE "${CPACK_TEMPORARY_DIRECTORY}/debian/shlibs.local" "${CPACK_VQ_DEBIAN_SHLIBS_LOCAL}\n")
