# Fails when a file of engine/ includes a header of a layer above it, or a
# part of the engine includes a part it must not know.
file(GLOB_RECURSE _files ${ROOT}/engine/*.h ${ROOT}/engine/*.cpp)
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

# The parts inside the engine, from the bottom: the text rules and codecs
# know only each other; the file operations know no state, run, map or
# journal (but for the file lists' per-mode arrays, PerMode in
# state/mode.h); a run knows nothing of the journal that records it (only
# RunRecorder). A third argument names the includes let through, as
# "engine/part/file: line".
function(check_part part forbidden)
  set(_allowed "^$")
  if(ARGC GREATER 2)
    set(_allowed "${ARGV2}")
  endif()
  file(GLOB_RECURSE _part_files ${ROOT}/engine/${part}/*.h ${ROOT}/engine/${part}/*.cpp)
  foreach(_f IN LISTS _part_files)
    file(STRINGS ${_f} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"engine/")
    file(RELATIVE_PATH _rel ${ROOT} ${_f})
    foreach(_line IN LISTS _includes)
      if(_line MATCHES "\"engine/(${forbidden})/" AND NOT "${_rel}: ${_line}" MATCHES "${_allowed}")
        set(_bad "${_bad}\n  ${_f}: ${_line}" PARENT_SCOPE)
      endif()
    endforeach()
  endforeach()
endfunction()
check_part(text "files|state|maps|run|journal")
check_part(files "state|maps|run|journal" "^engine/files/filelist\\.h: #include \"engine/state/mode\\.h\"$")
check_part(state "maps|run|journal")
check_part(maps "run|journal")
check_part(run "journal")
if(_bad)
  message(FATAL_ERROR "a part of engine/ reaches a part above it:${_bad}")
endif()

file(READ ${ROOT}/engine/CMakeLists.txt _cm)
if(_cm MATCHES "Qt6::(Gui|Widgets)|verdaks_(app|about|watcher|clipboard_qt)")
  message(FATAL_ERROR "engine/CMakeLists.txt links above its layer")
endif()
message(STATUS "engine/ includes only itself, the standard library and Qt Core, each part only the parts below it")
