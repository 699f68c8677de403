# Flags every target of ours shares.
add_library(tirk_opciones INTERFACE)
target_compile_options(tirk_opciones INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Wunused -Woverloaded-virtual -Wimplicit-fallthrough
  $<$<BOOL:${TIRK_WERROR}>:-Werror>)
target_include_directories(tirk_opciones INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
target_link_libraries(tirk_opciones INTERFACE Threads::Threads)

# tirk_biblioteca(nombre FUENTES ... DEPENDE ...): a static library of one subsystem.
function(tirk_biblioteca nombre)
  cmake_parse_arguments(A "" "" "FUENTES;DEPENDE" ${ARGN})
  add_library(${nombre} STATIC ${A_FUENTES})
  target_link_libraries(${nombre} PUBLIC tirk_opciones ${A_DEPENDE})
endfunction()

# tirk_prueba(nombre FUENTES ... DEPENDE ... [ENTORNO ...] [ENVOLTURA ...]): a GoogleTest
# executable whose cases ctest runs one by one.
function(tirk_prueba nombre)
  cmake_parse_arguments(A "" "" "FUENTES;DEPENDE;ENTORNO;ETIQUETAS" ${ARGN})
  add_executable(${nombre} ${A_FUENTES})
  target_link_libraries(${nombre} PRIVATE tirk_opciones ${A_DEPENDE} GTest::gtest GTest::gmock GTest::gtest_main)
  # The environment is a list; unescaped, discovery would keep only its first entry.
  string(REPLACE ";" "\\;" entorno "${A_ENTORNO}")
  gtest_discover_tests(${nombre} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${entorno}" LABELS "${A_ETIQUETAS}")
endfunction()
