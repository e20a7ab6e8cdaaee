# The Windows program, its in-process tests under Wine and the screenshot tests.
# Included by the top-level CMakeLists for Windows builds, after mandelbrot_core and gui_sources.

set(gui_library_sources ${gui_sources})
list(FILTER gui_library_sources EXCLUDE REGEX "/app/main_win32\\.cpp$")
add_library(mandelbrot_gui STATIC ${gui_library_sources})
target_link_libraries(mandelbrot_gui PUBLIC mandelbrot_core comctl32 comdlg32 gdi32)

# Resources are lost from a static library: every program links this object directly.
add_library(mandelbrot_resources OBJECT ${CMAKE_SOURCE_DIR}/resources/mandelbrot.rc)
target_include_directories(mandelbrot_resources PRIVATE ${CMAKE_SOURCE_DIR}/resources)
set_source_files_properties(${CMAKE_SOURCE_DIR}/resources/mandelbrot.rc PROPERTIES OBJECT_DEPENDS
  "${CMAKE_SOURCE_DIR}/resources/dialogs.rc;${CMAKE_SOURCE_DIR}/resources/mandelbrot.ico;${CMAKE_SOURCE_DIR}/app/commands.h;${CMAKE_SOURCE_DIR}/dialogs/dialog_ids.h")

add_executable(mandelbrot WIN32 ${CMAKE_SOURCE_DIR}/app/main_win32.cpp $<TARGET_OBJECTS:mandelbrot_resources>)
target_link_options(mandelbrot PRIVATE -municode)
target_link_libraries(mandelbrot PRIVATE mandelbrot_gui mandelbrot_core)

file(GLOB win32_test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/win32/*.cpp)
if(win32_test_sources AND gtest_main_libs)
  add_executable(win32_tests ${win32_test_sources} $<TARGET_OBJECTS:mandelbrot_resources>)
  target_link_libraries(win32_tests PRIVATE mandelbrot_gui mandelbrot_core ${gtest_main_libs} comctl32 comdlg32 gdi32)
  # No DISPLAY: Wine's null driver, so the windows need no screen.
  add_test(NAME win32_tests COMMAND env -u DISPLAY ${CMAKE_BINARY_DIR}/wine-run.sh $<TARGET_FILE:win32_tests>)
  set_tests_properties(win32_tests PROPERTIES TIMEOUT 600 FIXTURES_REQUIRED wine)
  # The explorer on a full disk: the same program on a small file system of its own.
  add_test(NAME win32_full_disk COMMAND bash ${CMAKE_SOURCE_DIR}/tests/win32/small_disk.sh ${CMAKE_BINARY_DIR}
    $<TARGET_FILE:win32_tests>)
  set_tests_properties(win32_full_disk PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED wine)
endif()

# Black-box tests: the real program under Wine on a display of its own, with a helper that
# reads and sets the main window's geometry from outside.
add_executable(window_probe ${CMAKE_SOURCE_DIR}/tests/gui/window_probe.cpp)
file(GLOB gui_test_scripts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/gui/*.sh)
list(FILTER gui_test_scripts EXCLUDE REGEX "/(gui_common|zip_download)\\.sh$")
if(TARGET mandelbrot-cli)
  foreach(script ${gui_test_scripts})
    get_filename_component(name ${script} NAME_WE)
    add_test(NAME gui_${name} COMMAND bash ${script} ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
    # One Wine prefix serves all of them, and each one ends its server.
    set_tests_properties(gui_${name} PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED wine RESOURCE_LOCK gui_desktop)
  endforeach()
  # The download holds both programs: packed once, from the 32-bit tree beside the 64-bit one.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    add_test(NAME gui_zip_download COMMAND bash ${CMAKE_SOURCE_DIR}/tests/gui/zip_download.sh ${CMAKE_BINARY_DIR}
      ${CMAKE_SOURCE_DIR})
    set_tests_properties(gui_zip_download PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED wine RESOURCE_LOCK gui_desktop)
  endif()
endif()
