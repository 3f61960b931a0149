# The Debian package: `cpack -G DEB` in the build folder makes
# verdaks_<version>_<arch>.deb from the install rules. The libraries it needs
# are found by dpkg-shlibdeps; the rest are what Qt loads at run time.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME verdaks)
set(CPACK_PACKAGE_VENDOR Verdaks)
set(CPACK_PACKAGE_CONTACT "Verdaks <verdaks@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch editor for the pages of a static web site")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE http://www.example.com/programs/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Qt reads the Russian texts of its own dialogs at run time: no library
# dependency names their package. The window's captions are measured for
# Arial's widths, which Liberation Sans has; DejaVu, often the only font,
# is wider and cuts them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, fonts-liberation2 | fonts-liberation")
# The completion of verdaks-batch's options is read by bash-completion.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
# The synopsis is the summary above; this is the long description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Verdaks is for people who keep a web site as a folder of static HTML
pages, each read and written in its own encoding (Windows-1251, UTF-8,
KOI8-R and the other Cyrillic code pages). In one window (interface in
Russian) they pick a folder, select pages and run one of nine modes over
them: replace, insert at the start or end, delete or find a text, give
files lower-case names, lower-case the links inside tags, build a site
map, or change the case of texts copied to the clipboard.

verdaks-batch runs the same modes from the command line.")

include(CPack)
