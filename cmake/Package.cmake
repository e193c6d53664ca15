# The Debian package, built from the install rules by `cpack -G DEB` in the
# build folder (scripts/package.sh does that).

set(QM_MAINTAINER "The Quellmark developers <developers@quellmark.org>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quellmark)
set(CPACK_PACKAGE_VENDOR "The Quellmark developers")
set(CPACK_PACKAGE_CONTACT "${QM_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop front-end for the x264 H.264 encoder")
# Debian wants the lines of the long description within 80 columns.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Quellmark encodes a video file or an Avisynth script to H.264 with x264."
  "In one window you pick the source, the output file, the rate-control mode"
  "(CRF, QP, 2-Pass or ABR), preset, tuning, profile and custom x264"
  "parameters. Quellmark checks the choices, runs x264 and its helper tools"
  "and shows progress, status and log, with suspend, resume and abort.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

# Debian's revision 1 of the upstream version: quellmark_0.1-1_amd64.deb.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QM_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://quellmark.org/)
# The libraries from the binaries themselves; the encoder that the program
# folder's x264 links name.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS x264)
# Subtitle and MessageClip in scripts draw with DejaVu Sans.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-dejavu-core)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# Run on the staged files before they are packed (PackageStage.cmake).
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageStage.cmake)
set(CPACK_QM_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/desktop/debian)
set(CPACK_QM_PROGRAM_DIR ${QM_PROGRAM_DIR})
set(CPACK_QM_DOC_DIR ${QM_DOC_DIR})

include(CPack)
