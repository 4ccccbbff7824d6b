# Build helpers shared by every folder. A folder's library is made of every .cpp in it, so that adding
# a source never needs a CMake edit (and parallel work never collides on source lists).

# The layers, lower first (docs/ARCHITECTURE.md section 8 item 1): the toolkit-free floors, the Qt floors,
# display, the subsystems above display, the application. A subsystem keeps its toolkit-free core in a
# folder of its own, listed with the floors.
set(PALLASKOP_TOOLKIT_FREE_FLOORS platform imaging formats dataset)
set(PALLASKOP_SUBSYSTEM_CORES display/model registration/engine registration/model voi_export/model projection_tools/gating
    projection_tools/calibration)
set(PALLASKOP_QT_FLOORS platform/qt ui)
set(PALLASKOP_DISPLAY display display/navigator)
set(PALLASKOP_SUBSYSTEMS voi_export registration projection_tools)
# Folders whose code links no Qt; the sanitizer builds (PALLASKOP_CORE_ONLY) build only these. A listed
# folder joins the build when it has a CMakeLists.txt.
# The document is toolkit-free too; it comes after the cores, as its view state holds the sorting's ROI list
# (projection_tools/gating).
set(PALLASKOP_CORE_FOLDERS ${PALLASKOP_TOOLKIT_FREE_FLOORS} ${PALLASKOP_SUBSYSTEM_CORES} document)
# Every folder, lower layers first.
set(PALLASKOP_FOLDERS
    ${PALLASKOP_CORE_FOLDERS} ${PALLASKOP_QT_FLOORS} ${PALLASKOP_DISPLAY} ${PALLASKOP_SUBSYSTEMS} app resources)

# Precompiled headers (PALLASKOP_PCH): those that most files include and that cost the most to parse.
# Every file still includes what it uses (the fuzz tree builds without them).
set(PALLASKOP_PCH_STD <algorithm> <array> <cmath> <cstdint> <cstring> <functional> <memory> <optional> <string>
    <string_view> <vector>)
set(PALLASKOP_PCH_QT <QApplication> <QDialog> <QLabel> <QPainter> <QPushButton> <QWidget>)
set(PALLASKOP_PCH_TEST <gtest/gtest.h>)

# pallaskop_precompile(<target> [QT] [TEST]): <target> compiles with the precompiled headers of its kind
# (toolkit-free or Qt, library or test program). Each kind's are made once per tree, by a small owner
# target of the same kind with the same usage requirements, so that the compiler accepts them for every
# target of the kind (-Winvalid-pch warns of one it refuses; that file then parses the headers itself).
function(pallaskop_precompile target)
  cmake_parse_arguments(PK "QT;TEST" "" "" ${ARGN})
  if(NOT PALLASKOP_PCH)
    return()
  endif()
  set(owner pk_pch)
  set(headers ${PALLASKOP_PCH_STD})
  set(libs)
  if(PK_QT)
    string(APPEND owner _qt)
    list(APPEND headers ${PALLASKOP_PCH_QT})
    list(APPEND libs Qt6::Widgets Qt6::DBus)
  endif()
  if(PK_TEST)
    string(APPEND owner _tests)
    list(APPEND headers ${PALLASKOP_PCH_TEST})
    list(APPEND libs GTest::gtest)
  endif()
  if(NOT TARGET ${owner})
    set(source ${PROJECT_BINARY_DIR}/generated/${owner}.cpp)
    if(PK_TEST)
      file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
      add_executable(${owner} EXCLUDE_FROM_ALL ${source})
    else()
      file(CONFIGURE OUTPUT ${source} CONTENT "// Owner of the precompiled headers of the libraries.\n")
      add_library(${owner} STATIC EXCLUDE_FROM_ALL ${source})
    endif()
    set_target_properties(${owner} PROPERTIES AUTOMOC OFF)
    target_link_libraries(${owner} PRIVATE ${libs})
    target_precompile_headers(${owner} PRIVATE ${headers})
    if(PK_TEST)
      pallaskop_test_debug_info(${owner})
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

# pallaskop_test_debug_info(<target>): test programs carry file and line tables (-g1), enough for a failing
# assertion's back trace, instead of the full debug information the program's libraries keep (a Debug tree
# keeps it everywhere); that is a fifth of their compile time. Their precompiled headers are made the same way.
function(pallaskop_test_debug_info target)
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(${target} PRIVATE -g1)
  endif()
  # In the sanitizer trees the test programs' own code is compiled without optimisation: it is checked as
  # closely as at -O1, compiles in little more than half the time, and the libraries under test keep -O1.
  if(PALLASKOP_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

function(pallaskop_folder_enabled folder out)
  if(PALLASKOP_CORE_ONLY AND NOT folder IN_LIST PALLASKOP_CORE_FOLDERS)
    set(${out} OFF PARENT_SCOPE)
  else()
    set(${out} ON PARENT_SCOPE)
  endif()
endfunction()

# pallaskop_library(<target> [DEPENDS <targets>...] [EXCLUDE <file names>...])
function(pallaskop_library target)
  cmake_parse_arguments(PK "" "" "DEPENDS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(ex IN LISTS PK_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY PALLASKOP_LIBRARIES ${target})
  if(sources)
    add_library(${target} STATIC ${PALLASKOP_IF_TESTED} ${sources} ${headers})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${target} PUBLIC ${PK_DEPENDS})
    _pallaskop_folder_uses_qt(qt)
    pallaskop_precompile(${target} ${qt})
  else()
    add_library(${target} INTERFACE ${headers})
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${target} INTERFACE ${PK_DEPENDS})
  endif()
endfunction()

# pallaskop_tests(<name> LIBS <targets>... [QT])
# Every *_test.cpp of the folder goes into <name>_tests; every *_threads_test.cpp into <name>_threads_tests,
# which also runs under ThreadSanitizer. QT gives the tests a QApplication (offscreen), and *_gl_test.cpp
# files form <name>_gl_tests (label gl), which run on the X server (xcb) with OpenGL and GLU.
# ISA_TESTS <gtest filter>: the kernel tests that the filter names run once more with the instruction set
# capped at AVX2 and once at the base set (PALLASKOP_ISA, src/imaging/vector_isa.h), as tests named
# "<suite>.<test>.avx2" and "<suite>.<test>.base"; the kernels that choose their set themselves are thus
# tested at each level on any processor.
function(pallaskop_tests name)
  cmake_parse_arguments(PK "QT" "ISA_TESTS" "LIBS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB threaded CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_threads_test.cpp)
  file(GLOB gl CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_gl_test.cpp)
  file(GLOB by_hand CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_by_hand_gl_test.cpp)
  if(threaded)
    list(REMOVE_ITEM all ${threaded})
  endif()
  set(gl_libs "${PK_LIBS};pk_testmain_gl;Qt6::OpenGLWidgets;Qt6::Test;OpenGL::GL;OpenGL::GLU")
  if(gl)
    list(REMOVE_ITEM all ${gl})
    if(by_hand)
      list(REMOVE_ITEM gl ${by_hand})
    endif()
    if(PK_QT AND NOT PALLASKOP_THREADS_TESTS_ONLY)
      if(gl)
        _pallaskop_test_exe(${name}_gl_tests "${gl}" "${gl_libs}" ON gl)
      endif()
      # Input given on the X server (xdotool) goes to whatever window lies under the pointer, and the
      # pointer is the display's: these tests run alone, with no other test's windows on the display.
      if(by_hand)
        _pallaskop_test_exe(${name}_by_hand_tests "${by_hand}" "${gl_libs}" ON gl RUN_SERIAL TRUE)
      endif()
    endif()
  endif()
  if(PK_QT)
    set(main pk_testmain_qt)
  else()
    set(main pk_testmain)
  endif()
  if(all AND NOT PALLASKOP_THREADS_TESTS_ONLY)
    _pallaskop_test_exe(${name}_tests "${all}" "${PK_LIBS};${main}" "${PK_QT}" "")
    if(PK_ISA_TESTS)
      _pallaskop_isa_tests(${name}_tests "${PK_ISA_TESTS}" "${PK_QT}")
    endif()
  endif()
  if(threaded)
    _pallaskop_test_exe(${name}_threads_tests "${threaded}" "${PK_LIBS};${main}" "${PK_QT}" "threads")
  endif()
endfunction()

function(_pallaskop_test_labels out qt label)
  # One label per executable: core, gui, gl or threads (a list would not survive gtest_discover_tests).
  set(labels core)
  if(label)
    set(labels ${label})
  elseif(qt)
    set(labels gui)
  endif()
  set(${out} ${labels} PARENT_SCOPE)
endfunction()

function(_pallaskop_isa_tests exe filter qt)
  _pallaskop_test_labels(labels "${qt}" "")
  foreach(isa avx2 base)
    gtest_discover_tests(${exe}
      TEST_FILTER "${filter}"
      TEST_SUFFIX ".${isa}"
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${labels}" TIMEOUT 600 ENVIRONMENT "PALLASKOP_ISA=${isa}")
  endforeach()
endfunction()

# Any further arguments are test properties of every test of the program.
function(_pallaskop_test_exe exe sources libs qt label)
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE ${libs} pk_testsupport GTest::gtest GTest::gmock)
  set(qt_pch)
  if(qt)
    set(qt_pch QT)
  endif()
  pallaskop_precompile(${exe} ${qt_pch} TEST)
  pallaskop_test_debug_info(${exe})
  _pallaskop_test_labels(labels "${qt}" "${label}")
  # The test mains set the environment themselves (PALLASKOP_SOURCE_DIR, PALLASKOP_BINARY_DIR, the Qt
  # platform): the discovered tests' properties cannot carry a list such as several ENVIRONMENT entries.
  gtest_discover_tests(${exe}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT 600 ${ARGN})
endfunction()

# _pallaskop_folder_uses_qt(<out>): "QT" when the current folder is one of src/'s Qt layers.
function(_pallaskop_folder_uses_qt out)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  if(folder IN_LIST PALLASKOP_CORE_FOLDERS OR folder MATCHES "^\\.\\.")
    set(${out} "" PARENT_SCOPE)
  else()
    set(${out} QT PARENT_SCOPE)
  endif()
endfunction()

# pallaskop_add_folders(<base dir>) adds every enabled folder below base that has a CMakeLists.txt.
macro(pallaskop_add_folders base)
  foreach(folder IN LISTS PALLASKOP_FOLDERS)
    pallaskop_folder_enabled(${folder} enabled)
    if(enabled AND EXISTS ${base}/${folder}/CMakeLists.txt)
      add_subdirectory(${folder})
    endif()
  endforeach()
endmacro()
