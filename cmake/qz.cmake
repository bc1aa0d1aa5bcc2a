# Helpers shared by the folders' CMakeLists.

# qz_library(<name> SOURCES <files...> LINKS <libs...>)
# A static library of the listed sources; includes are rooted at src/ ("games/dice_duel/fidla.h").
function(qz_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_LINKS})
endfunction()

# qz_program(<name> FOLDER <folder in the demo tree> LINKS <libs...>)
# One of the four programs, built from <name>.cpp into its folder of the demo tree.
function(qz_program name)
  cmake_parse_arguments(A "" "FOLDER" "LINKS" ${ARGN})
  add_executable(${name} ${name}.cpp)
  target_link_libraries(${name} PRIVATE ${A_LINKS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QZ_DEMO_ROOT}/${A_FOLDER})
  if(TARGET demodata_tree)
    add_dependencies(${name} demodata_tree)
  endif()
endfunction()

# qz_test(<name> SOURCES <files...> LINKS <libs...> [LABELS <labels>] [ENV <VAR=value...>])
# A Qt Test executable run by CTest, headless, with the demo tree and the build folder known.
function(qz_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LINKS} qz_test_support Qt6::Test)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SDL_AUDIODRIVER=dummy;OMP_NUM_THREADS=1;QZ_DEMO_ROOT=${QZ_DEMO_ROOT};QZ_TEST_BIN=${CMAKE_BINARY_DIR};${A_ENV}"
    TIMEOUT 300
    LABELS "${A_LABELS}")
endfunction()
