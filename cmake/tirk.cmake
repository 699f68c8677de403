# Flags every target of ours shares.
add_library(tirk_opciones INTERFACE)
target_compile_options(tirk_opciones INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Wunused -Woverloaded-virtual -Wimplicit-fallthrough
  $<$<BOOL:${TIRK_WERROR}>:-Werror>)
target_link_libraries(tirk_opciones INTERFACE Threads::Threads)

# The layers, from the bottom: the shared core (comun/), the platform (plataforma/), the program
# (src/). A library sees only the include folders of its own layer and those below it, so an
# upward include does not compile. The core and the platform are included by their folder's
# name ("comun/log.hpp", "plataforma/armazon/app.hpp"); the source tree's root would show every
# layer at once, so each layer's folder is reached through a link of its own in the build tree.
function(tirk_capa nombre carpeta)
  set(dir ${CMAKE_BINARY_DIR}/capas/${carpeta})
  file(MAKE_DIRECTORY ${dir})
  if(NOT EXISTS ${dir}/${carpeta})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${carpeta} ${dir}/${carpeta} SYMBOLIC)
  endif()
  add_library(${nombre} INTERFACE)
  target_include_directories(${nombre} INTERFACE ${dir})
endfunction()
tirk_capa(tirk_capa_comun comun)
tirk_capa(tirk_capa_plataforma plataforma)
target_link_libraries(tirk_capa_plataforma INTERFACE tirk_capa_comun)
add_library(tirk_capa_programa INTERFACE)
target_include_directories(tirk_capa_programa INTERFACE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tirk_capa_programa INTERFACE tirk_capa_plataforma)
# Tests, benchmarks and tools stand above every layer and include from the root ("tests/...").
add_library(tirk_raiz INTERFACE)
target_include_directories(tirk_raiz INTERFACE ${CMAKE_SOURCE_DIR})
target_link_libraries(tirk_raiz INTERFACE tirk_capa_programa)

# tirk_biblioteca(nombre FUENTES ... DEPENDE ... [CAPA comun|plataforma]): a static library of
# one subsystem; CAPA places it in a lower layer than the program's.
function(tirk_biblioteca nombre)
  cmake_parse_arguments(A "" "CAPA" "FUENTES;DEPENDE" ${ARGN})
  if(NOT A_CAPA)
    set(A_CAPA programa)
  endif()
  add_library(${nombre} STATIC ${A_FUENTES})
  target_link_libraries(${nombre} PUBLIC tirk_opciones tirk_capa_${A_CAPA} ${A_DEPENDE})
endfunction()

# tirk_prueba(nombre FUENTES ... DEPENDE ... [ENTORNO ...] [ENVOLTURA ...]): a GoogleTest
# executable whose cases ctest runs one by one.
function(tirk_prueba nombre)
  cmake_parse_arguments(A "" "" "FUENTES;DEPENDE;ENTORNO;ETIQUETAS" ${ARGN})
  add_executable(${nombre} ${A_FUENTES})
  target_link_libraries(${nombre} PRIVATE tirk_opciones tirk_raiz ${A_DEPENDE} GTest::gtest GTest::gmock GTest::gtest_main)
  # The cases' own code unoptimised in the sanitized build: it is most of what the build compiles,
  # and the code under test, in the libraries, keeps the build's optimisation.
  target_compile_options(${nombre} PRIVATE $<$<CONFIG:Debug>:-O0>)
  # The environment is a list; unescaped, discovery would keep only its first entry.
  string(REPLACE ";" "\\;" entorno "${A_ENTORNO}")
  # Cases are named by their generators' names, never by their printed values: a value that
  # gtest can only print as bytes (pointers inside) would name the case anew in every build.
  # A case on a display of its own ("pantalla") runs an X server, the program and its web process
  # at once: two of ctest's slots, so that a machine of few cores runs no more of them together
  # than it can keep to their waits.
  set(procesadores 1)
  if("pantalla" IN_LIST A_ETIQUETAS)
    set(procesadores 2)
  endif()
  gtest_discover_tests(${nombre} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES NO_PRETTY_TYPES
    PROPERTIES ENVIRONMENT "${entorno}" LABELS "${A_ETIQUETAS}" PROCESSORS ${procesadores})
endfunction()

# tirk_incrustar(salida simbolo archivo [ALINEAR n] [NUL]): an assembler file that carries the
# bytes of `archivo` inside the object that builds it, between `simbolo` and `simbolo`_fin (NUL
# adds a zero after them, for text read as a C string). It is rewritten only when its text
# changes: a fresh time stamp after every configure would relink each executable that holds it.
function(tirk_incrustar salida simbolo archivo)
  cmake_parse_arguments(A "NUL" "ALINEAR" "" ${ARGN})
  set(texto ".section .rodata\n")
  if(A_ALINEAR)
    string(APPEND texto ".balign ${A_ALINEAR}\n")
  endif()
  string(APPEND texto ".global ${simbolo}\n.global ${simbolo}_fin\n"
    "${simbolo}:\n.incbin \"${archivo}\"\n${simbolo}_fin:\n")
  if(A_NUL)
    string(APPEND texto ".byte 0\n")
  endif()
  string(APPEND texto ".section .note.GNU-stack,\"\",@progbits\n")
  file(WRITE ${salida}.nuevo "${texto}")
  file(COPY_FILE ${salida}.nuevo ${salida} ONLY_IF_DIFFERENT)
  file(REMOVE ${salida}.nuevo)
  set_source_files_properties(${salida} PROPERTIES OBJECT_DEPENDS ${archivo})
endfunction()
