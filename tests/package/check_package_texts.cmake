# Fails when what the package tells a packager or a user falls behind the
# program: a page is read and written in its own encoding (not Windows-1251
# alone), the bash completion needs bash-completion, which the package
# recommends, and the copyright file carries a notice with its year.
set(_texts
  man/verdaks.1.scd man/verdaks-batch.1.scd data/com.example.verdaks.metainfo.xml cmake/Packaging.cmake)
foreach(_file IN LISTS _texts)
  file(READ ${ROOT}/${_file} _text)
  string(REGEX REPLACE "[ \t\r\n]+" " " _text "${_text}")
  foreach(_claim "in the Windows-1251 code page" "страниц в кодировке Windows-1251" "Страницы читаются и пишутся в кодировке Windows-1251")
    string(FIND "${_text}" "${_claim}" _at)
    if(NOT _at EQUAL -1)
      message(FATAL_ERROR "${_file} says pages are \"${_claim}\" only")
    endif()
  endforeach()
endforeach()
file(READ ${ROOT}/cmake/Packaging.cmake _packaging)
if(NOT _packaging MATCHES "CPACK_DEBIAN_PACKAGE_RECOMMENDS[^)]*bash-completion")
  message(FATAL_ERROR "the package does not recommend bash-completion")
endif()
file(READ ${ROOT}/data/copyright _copyright)
if(NOT _copyright MATCHES "\nCopyright: [0-9][0-9][0-9][0-9]")
  message(FATAL_ERROR "data/copyright has no copyright notice with a year")
endif()
message(STATUS "the package's texts match the program")
