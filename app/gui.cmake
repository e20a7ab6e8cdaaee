# The Windows program, its in-process tests under Wine and the screenshot tests.
# Included by the top-level CMakeLists for Windows builds, after mandelbrot_core and mandelbrot_shell.

# Everything of the window but its entry point, so that the in-process tests link it too.
add_library(mandelbrot_gui STATIC
  app/autozoom_win32.cpp app/command_win32.cpp app/copy_win32.cpp app/explore_win32.cpp
  app/frame_hold_win32.cpp app/history_win32.cpp app/mouse_win32.cpp app/options_win32.cpp
  app/paint_win32.cpp app/save_as_win32.cpp app/status_bar_win32.cpp app/window_win32.cpp)
target_link_libraries(mandelbrot_gui PUBLIC mandelbrot_shell mandelbrot_core comctl32 comdlg32 gdi32)

# Resources are lost from a static library: every program links this object directly.
add_library(mandelbrot_resources OBJECT ${CMAKE_SOURCE_DIR}/resources/mandelbrot.rc)
target_include_directories(mandelbrot_resources PRIVATE ${CMAKE_SOURCE_DIR}/resources)
set_source_files_properties(${CMAKE_SOURCE_DIR}/resources/mandelbrot.rc PROPERTIES OBJECT_DEPENDS
  "${CMAKE_SOURCE_DIR}/resources/dialogs.rc;${CMAKE_SOURCE_DIR}/resources/mandelbrot.ico;${CMAKE_SOURCE_DIR}/app/commands.h;${CMAKE_SOURCE_DIR}/dialogs/dialog_ids.h")

add_executable(mandelbrot WIN32 ${CMAKE_SOURCE_DIR}/app/main_win32.cpp $<TARGET_OBJECTS:mandelbrot_resources>)
target_link_options(mandelbrot PRIVATE -municode)
target_link_libraries(mandelbrot PRIVATE mandelbrot_gui mandelbrot_core)

# Reads and sets the main window's geometry from outside: the start command waits with it for
# the first frame, the screenshot tests drive the window with it.
add_executable(window_probe ${CMAKE_SOURCE_DIR}/tests/gui/window_probe.cpp)

if(NOT MANDELBROT_TESTS)
  return()
endif()

add_executable(win32_tests
  tests/win32/autozoom_dialog_test.cpp tests/win32/copy_test.cpp tests/win32/dialog_keyboard_test.cpp
  tests/win32/explore_test.cpp tests/win32/long_frame_test.cpp tests/win32/main_window_test.cpp
  tests/win32/navigation_test.cpp tests/win32/options_dialog_test.cpp tests/win32/paint_test.cpp
  tests/win32/save_as_test.cpp tests/win32/win32_test_support.cpp tests/win32/workers_test.cpp
  $<TARGET_OBJECTS:mandelbrot_resources>)
target_link_libraries(win32_tests PRIVATE mandelbrot_gui mandelbrot_core ${gtest_main_libs} comctl32 comdlg32 gdi32)
# No DISPLAY: Wine's null driver, so the windows need no screen.
add_test(NAME win32_tests COMMAND env -u DISPLAY ${CMAKE_BINARY_DIR}/wine-run.sh $<TARGET_FILE:win32_tests>)
set_tests_properties(win32_tests PROPERTIES TIMEOUT 600 FIXTURES_REQUIRED wine)
# The explorer on a full disk: the same program on a small file system of its own (needs root
# to mount it; elsewhere the script exits with the skip code).
add_test(NAME win32_full_disk COMMAND bash ${CMAKE_SOURCE_DIR}/tests/win32/small_disk.sh ${CMAKE_BINARY_DIR}
  $<TARGET_FILE:win32_tests>)
set_tests_properties(win32_full_disk PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED wine SKIP_RETURN_CODE 77)

# Black-box tests: the real program under Wine on a display of its own (one Wine prefix serves
# all of them, and each one ends its server).
set(gui_test_names bottom_band color_schemes long_frame save_dialog shrunk_frame start_view wheel_zoom zoom_drag)
foreach(name ${gui_test_names})
  add_test(NAME gui_${name} COMMAND bash ${CMAKE_SOURCE_DIR}/tests/gui/${name}.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  set_tests_properties(gui_${name} PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED wine RESOURCE_LOCK gui_desktop)
endforeach()
# The download holds both programs: packed once, from the 32-bit tree beside the 64-bit one.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_test(NAME gui_zip_download COMMAND bash ${CMAKE_SOURCE_DIR}/tests/gui/zip_download.sh ${CMAKE_BINARY_DIR}
    ${CMAKE_SOURCE_DIR})
  set_tests_properties(gui_zip_download PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED wine RESOURCE_LOCK gui_desktop)
endif()
