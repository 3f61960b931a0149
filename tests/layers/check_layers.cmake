# Fails when a file of engine/ includes a header of a layer above it.
file(GLOB _files ${ROOT}/engine/*.h ${ROOT}/engine/*.cpp)
set(_bad "")
foreach(_f IN LISTS _files)
  file(STRINGS ${_f} _includes REGEX "^[ \t]*#[ \t]*include")
  foreach(_line IN LISTS _includes)
    if(_line MATCHES "[\"<](casing|app|about|cli)/"
       OR _line MATCHES "<(QtGui|QtWidgets)"
       OR _line MATCHES "<Q(Widget|Application|Gui|Clipboard|Window|Pixmap|Image|Icon|Font|Color|Palette|Painter|Dialog|MessageBox|Label|Layout|Screen)[A-Za-z]*>")
      string(APPEND _bad "\n  ${_f}: ${_line}")
    endif()
  endforeach()
endforeach()
if(_bad)
  message(FATAL_ERROR "engine/ reaches above its layer:${_bad}")
endif()

file(READ ${ROOT}/engine/CMakeLists.txt _cm)
if(_cm MATCHES "Qt6::(Gui|Widgets)|verdaks_(app|about|watcher|clipboard_qt)")
  message(FATAL_ERROR "engine/CMakeLists.txt links above its layer")
endif()
message(STATUS "engine/ includes only itself, the standard library and Qt Core")
