# One interface target that every target of the project links: language level,
# warnings and the Qt settings that keep string conversions explicit.
add_library(verdaks_common INTERFACE)
# Includes name their folder ("engine/run/batchrun.h"), so the root is the one path.
target_include_directories(verdaks_common INTERFACE ${CMAKE_CURRENT_LIST_DIR}/..)
target_compile_features(verdaks_common INTERFACE cxx_std_20)
target_compile_definitions(verdaks_common INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_URL_CAST_FROM_STRING
  QT_USE_QSTRINGBUILDER
  QT_NO_KEYWORDS
  $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(verdaks_common INTERFACE -Wall -Wextra -Wpedantic -Wshadow=local)
  if(VERDAKS_WERROR)
    target_compile_options(verdaks_common INTERFACE -Werror)
  endif()
  if(VERDAKS_SANITIZE)
    target_compile_options(verdaks_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(verdaks_common INTERFACE -fsanitize=address,undefined)
  endif()
endif()
