# mandelbrot-cli: the tool over the core, with this platform's console and entry point.
add_executable(mandelbrot-cli
  cli/cli_options.cpp cli/explore_command.cpp cli/main.cpp cli/render_command.cpp
  cli/console_${MANDELBROT_PLATFORM}.cpp cli/entry_${MANDELBROT_PLATFORM}.cpp)
target_link_libraries(mandelbrot-cli PRIVATE mandelbrot_core)
if(WIN32)
  # A console program with wmain, so arguments (file names) arrive as UTF-16.
  target_link_options(mandelbrot-cli PRIVATE -municode)
endif()
# --version prints the project's one version number, the one that also names the download.
target_compile_definitions(mandelbrot-cli PRIVATE MANDELBROT_VERSION="${PROJECT_VERSION}")

if(NOT MANDELBROT_TESTS)
  return()
endif()

add_executable(mandelbrot-cli-reference ${CMAKE_CURRENT_LIST_DIR}/tests/reference_render.cpp)
target_link_libraries(mandelbrot-cli-reference PRIVATE mandelbrot_core)

set(cli_emulator "")
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(cli_emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()
set(cli_work ${CMAKE_BINARY_DIR}/cli-tests)
set(cli_script_dir ${CMAKE_CURRENT_LIST_DIR}/tests)

function(cli_test name)
  add_test(NAME cli_${name} COMMAND ${CMAKE_COMMAND} "-DEMULATOR=${cli_emulator}"
    "-DCLI=$<TARGET_FILE:mandelbrot-cli>" "-DWORKDIR=${cli_work}/${name}" ${ARGN}
    -P ${cli_script_dir}/run_case.cmake)
  set_tests_properties(cli_${name} PROPERTIES TIMEOUT 300)
  if(WIN32)
    set_tests_properties(cli_${name} PROPERTIES FIXTURES_REQUIRED wine)
  endif()
endfunction()

# Wrong arguments: exit status 2, one line on stderr, no file.
set(cli_usage_cases
  "no_arguments="
  "unknown_subcommand=draw"
  "unknown_option=render|--frobnicate"
  "stray_argument=render|picture.bmp"
  "view_missing=render|--view"
  "view_three_numbers=render|--view|-2,1,-1"
  "view_five_numbers=render|--view|-2,1,-1,1,5"
  "view_word=render|--view|-2,1,-1,abc"
  "view_trailing_text=render|--view|-2,1,-1,1x"
  "view_empty_part=render|--view|-2,,-1,1"
  "view_blank=render|--view|-2, 1,-1,1"
  "view_infinite=render|--view|-2,inf,-1,1"
  "view_nan=render|--view|nan,1,-1,1"
  "view_overflow=render|--view|-2,1e999,-1,1"
  "view_fullwidth_digit=render|--view|-2,1,-1,１"
  "size_missing=render|--size"
  "size_empty=render|--size="
  "size_zero_width=render|--size|0x600"
  "size_zero_height=render|--size|800x0"
  "size_negative=render|--size|-8x8"
  "size_one_number=render|--size|800"
  "size_trailing_text=render|--size|800x600px"
  "size_beyond_bmp=render|--size|65536x16384"
  "size_rounded_beyond_bmp=render|--size|1073741809x1"
  "size_beyond_int64=render|--size|99999999999999999999x1"
  "size_wrapping_width=render|--size|18446744073709551624x8"
  "size_wrapping_height=render|--size|8x18446744073709551624"
  "size_many_digits=render|--size|8x000000000000000000000000000000000000008000000000000000000000"
  "threads_wrapping=render|--threads|18446744073709551618"
  "threads_int64_max=render|--threads|9223372036854775807"
  "threads_int64_min=render|--threads|-9223372036854775808"
  "colors_wrapping=render|--colors|18446744073709551680"
  "colors_many_digits=render|--colors|64000000000000000000000000000000000000000000000000000000000064"
  "colors_missing=render|--colors"
  "colors_not_a_palette=render|--colors|100"
  "colors_text=render|--colors|64k"
  "threads_zero=render|--threads|0"
  "threads_65=render|--threads|65"
  "threads_negative=render|--threads|-1"
  "threads_fraction=render|--threads|2.5"
  "method_avx512=render|--method|avx512"
  "method_unknown=render|--method|gpu"
  "out_missing=render|--out"
  "out_empty=render|--out="
  "out_empty_argument=render|--out|"
  "view_empty_argument=render|--view|"
  "palette_missing=render|--palette"
  "palette_unknown=render|--palette|rainbow"
  "palette_japanese_name=render|--palette|炎"
)
foreach(entry ${cli_usage_cases})
  string(FIND "${entry}" "=" cut)
  string(SUBSTRING "${entry}" 0 ${cut} name)
  math(EXPR value_start "${cut} + 1")
  string(SUBSTRING "${entry}" ${value_start} -1 args)
  cli_test(usage_${name} "-DARGS=${args}" -DSTATUS=2 -DSTDERR_LINES=1)
endforeach()

cli_test(help_render "-DARGS=render|--help" -DSTATUS=0 -DSTDERR_LINES=0
  "-DSTDOUT_HAS=--view XMIN,XMAX,YMIN,YMAX|--size WxH|--colors N|--threads N|--method M|--palette NAME|standard (the default), gold|--out FILE|ends in .png|--help|another thread count can differ in a few pixels")
cli_test(help_wins "-DARGS=render|--threads|0|-h" -DSTATUS=0 -DSTDERR_LINES=0 "-DSTDOUT_HAS=--out FILE")
cli_test(help_overview "-DARGS=--help" -DSTATUS=0 -DSTDERR_LINES=0 "-DSTDOUT_HAS=render")

# A file that cannot be written: exit status 1, one line with the system's reason, nothing left
# behind or changed.
if(WIN32)
  set(cli_through_file_reason "the folder does not exist")
else()
  set(cli_through_file_reason "a part of the path is not a folder")
endif()
cli_test(out_parent_is_file "-DARGS=render|--size|8x8|--out|blocker/out.bmp" -DSETUP_FILES=blocker
  -DSTATUS=1 -DSTDERR_LINES=1 "-DSTDERR_HAS=保存できませんでした。 (blocker/out.bmp: ${cli_through_file_reason})")
cli_test(out_is_folder "-DARGS=render|--size|8x8|--out|folder.bmp" -DSETUP_DIRS=folder.bmp
  -DSTATUS=1 -DSTDERR_LINES=1 "-DSTDERR_HAS=保存できませんでした。 (folder.bmp: is a folder)")
cli_test(out_missing_folder "-DARGS=render|--size|8x8|--out|missing/out.bmp" -DSTATUS=1 -DSTDERR_LINES=1
  "-DSTDERR_HAS=(missing/out.bmp: the folder does not exist)")
# A line feed in the name stays inside the one line of the message (Windows refuses the name
# itself, Linux the missing folder).
cli_test(out_missing_folder_line_feed "-DARGS=render|--size|8x8|--out|missing/a\\x0Ab.bmp" -DSTATUS=1 -DSTDERR_LINES=1
  "-DSTDERR_HAS=(missing/a\\x0Ab.bmp: ")
# Refused before the frame: this one would take minutes to render.
cli_test(out_missing_folder_before_render "-DARGS=render|--size|4000x4000|--colors|32768|--out|missing/out.bmp"
  -DSTATUS=1 -DSTDERR_LINES=1 -DTIME_LIMIT=30 "-DSTDERR_HAS=the folder does not exist")
if(NOT WIN32)
  # A file-size limit fails the write (instead of SIGXFSZ ending the tool) and leaves no temporary.
  cli_test(out_beyond_file_limit "-DARGS=render|--size|800x600|--out|limited.bmp" -DFILE_LIMIT_KB=100
    -DSTATUS=1 -DSTDERR_LINES=1 "-DSTDERR_HAS=(limited.bmp: the file is larger than the system allows)")
  # Names are used as the bytes given or refused; never decoded into another name.
  cli_test(out_not_utf8 "-DARGS=render|--size|8x8|--out|caf\\xE9.bmp" -DSTATUS=2 -DSTDERR_LINES=1)
  cli_test(out_overlong_slash "-DARGS=render|--size|8x8|--out|sub\\xC0\\xAFy.bmp" -DSETUP_DIRS=sub
    -DSTATUS=2 -DSTDERR_LINES=1)
  cli_test(out_overlong_nul "-DARGS=render|--size|8x8|--out|cut\\xC0\\x80tail.bmp" -DSTATUS=2 -DSTDERR_LINES=1)
  cli_test(out_surrogate "-DARGS=render|--size|8x8|--out|s\\xED\\xA0\\x80.bmp" -DSTATUS=2 -DSTDERR_LINES=1)
  cli_test(out_beyond_unicode "-DARGS=render|--size|8x8|--out|u\\xF4\\x90\\x80\\x80.bmp" -DSTATUS=2 -DSTDERR_LINES=1)
  cli_test(dir_overlong_slash "-DARGS=explore|--steps|1|--size|8x8|--dir|sub\\xC0\\xAFx" -DSETUP_DIRS=sub
    -DSTATUS=2 -DSTDERR_LINES=1)
  cli_test(out_utf8_kept "-DARGS=render|--size|8x8|--out|caf\\xC3\\xA9.bmp" -DSTATUS=0 -DSTDERR_LINES=0
    -DLEFT=café.bmp)
endif()

# Stopped from outside: signals during a run, a frame and a save, and a closed pipe. Under Wine a
# SIGINT arrives as the console's Ctrl-C event; SIGTERM and SIGHUP have no Windows counterpart.
set(cli_stop_cases closed_pipe explore_int explore_second_int render_int_while_saving)
if(NOT WIN32)
  list(APPEND cli_stop_cases explore_term explore_hup render_term_while_saving render_hup_while_rendering
    render_quit_while_saving render_usr1_while_saving)
endif()
foreach(name ${cli_stop_cases})
  add_test(NAME cli_stop_${name} COMMAND bash ${cli_script_dir}/stop_cases.sh ${name}
    $<TARGET_FILE:mandelbrot-cli> ${cli_work}/stop_${name} ${cli_emulator})
  set_tests_properties(cli_stop_${name} PROPERTIES TIMEOUT 120)
  if(WIN32)
    set_tests_properties(cli_stop_${name} PROPERTIES FIXTURES_REQUIRED wine)
  endif()
endforeach()
cli_test(out_replaces_file "-DARGS=render|--size|8x8|--out|old.bmp" -DSTATUS=0 -DSTDERR_LINES=0
  -DSETUP_DIRS=keep "-DLEFT=keep|old.bmp" "-DSTDOUT_HAS=saved old.bmp")
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  # A 3.6 GB frame cannot exist in a 32-bit process: a memory failure, not a usage error.
  cli_test(frame_out_of_memory "-DARGS=render|--size|30000x30000" -DSTATUS=1 -DSTDERR_LINES=1)
endif()

function(cli_compare name args out ref_args)
  add_test(NAME cli_render_${name} COMMAND ${CMAKE_COMMAND} "-DEMULATOR=${cli_emulator}"
    "-DCLI=$<TARGET_FILE:mandelbrot-cli>" "-DREFERENCE=$<TARGET_FILE:mandelbrot-cli-reference>"
    "-DWORKDIR=${cli_work}/render_${name}" "-DARGS=${args}" "-DOUT=${out}" "-DREF_ARGS=${ref_args}"
    -P ${cli_script_dir}/compare_render.cmake)
  set_tests_properties(cli_render_${name} PROPERTIES TIMEOUT 300)
  if(WIN32)
    set_tests_properties(cli_render_${name} PROPERTIES FIXTURES_REQUIRED wine)
  endif()
endfunction()

# Same settings through the tool and straight through the core: the same bytes.
cli_compare(defaults "render" mandelbrot.bmp "start")
cli_compare(explicit "render|--view|-0.75,-0.7,0.1,0.14|--size|161x97|--colors|512|--threads|3|--method|cpp|--out|deep.bmp"
  deep.bmp "-0.75|-0.7|0.1|0.14|164|97|512|3|2")
cli_compare(equals_form "render|--view=-2,1,-1.2,1.2|--size=200x150|--colors=4096|--threads=8|--method=SSE2|--out=sse2.bmp"
  sse2.bmp "-2|1|-1.2|1.2|200|150|4096|8|3")
cli_compare(more_threads_than_rows "render|--view|1,-2,1.2,-1.2|--size|64x48|--colors|32768|--threads|64|--method|fpu|--out|fpu.bmp"
  fpu.bmp "1|-2|1.2|-1.2|64|48|32768|64|0")
cli_compare(japanese_name "render|--size|40x30|--method|sse|--out|画像.bmp" 画像.bmp "-1.3333333333333333|1.3333333333333333|-1|1|40|30|64|1|1")

# PNG when the name ends in .png: the pixels of the BMP, read back with Python's zlib.
add_test(NAME cli_png_matches_bmp COMMAND bash ${cli_script_dir}/png_matches_bmp.sh
  $<TARGET_FILE:mandelbrot-cli> ${cli_work}/png_matches_bmp ${cli_emulator})
set_tests_properties(cli_png_matches_bmp PROPERTIES TIMEOUT 300)
if(WIN32)
  set_tests_properties(cli_png_matches_bmp PROPERTIES FIXTURES_REQUIRED wine)
endif()

# explore: wrong arguments, a count that cannot be explored and a parent that cannot be written
# leave nothing behind.
set(cli_explore_usage_cases
  "steps_missing=explore|--steps"
  "steps_word=explore|--steps|ten"
  "steps_fraction=explore|--steps|2.5"
  "steps_beyond_int32=explore|--steps|2147483648"
  "steps_wrapping=explore|--steps|18446744073709551617"
  "steps_wrapping_negative=explore|--steps|-18446744073709551616"
  "dir_missing=explore|--dir"
  "dir_empty=explore|--dir="
  "dir_empty_argument=explore|--dir|"
  "explore_unknown_option=explore|--out|x.bmp"
  "explore_stray_argument=explore|folder"
  "explore_bad_size=explore|--size|0x600"
)
foreach(entry ${cli_explore_usage_cases})
  string(FIND "${entry}" "=" cut)
  string(SUBSTRING "${entry}" 0 ${cut} name)
  math(EXPR value_start "${cut} + 1")
  string(SUBSTRING "${entry}" ${value_start} -1 args)
  cli_test(usage_${name} "-DARGS=${args}" -DSTATUS=2 -DSTDERR_LINES=1)
endforeach()
cli_test(help_explore "-DARGS=explore|--help" -DSTATUS=0 -DSTDERR_LINES=0 "-DSTDOUT_HAS=--steps N|--dir PARENT|--size WxH")
# Counts below 0 or beyond what memory could ever hold are wrong arguments like any other.
cli_test(explore_negative_steps "-DARGS=explore|--steps|-1" -DSTATUS=2 -DSTDERR_LINES=1
  "-DSTDERR_HAS=--steps must be 0 to ")
cli_test(explore_steps_beyond_memory "-DARGS=explore|--steps|2147483647" -DSTATUS=2 -DSTDERR_LINES=1
  "-DSTDERR_HAS=--steps must be 0 to ")
cli_test(explore_parent_missing "-DARGS=explore|--steps|3|--size|8x8|--dir|missing" -DSTATUS=1 -DSTDERR_LINES=1
  "-DSTDERR_HAS=the folder does not exist")
cli_test(explore_parent_is_file "-DARGS=explore|--steps|3|--size|8x8|--dir|blocker" -DSETUP_FILES=blocker
  -DSTATUS=1 -DSTDERR_LINES=1)
include(${cli_script_dir}/explore_runs.cmake)

# render's progress: on a terminal (natively, where a pseudo-terminal is at hand) the share of
# rows done of a long frame; in a pipe nothing, as before.
if(NOT WIN32)
  add_test(NAME cli_render_progress_terminal COMMAND bash ${cli_script_dir}/progress_terminal.sh
    $<TARGET_FILE:mandelbrot-cli> ${cli_work}/render_progress_terminal)
  set_tests_properties(cli_render_progress_terminal PROPERTIES TIMEOUT 300)
endif()
cli_test(render_progress_not_in_pipe "-DARGS=render|--size|1600x1200|--colors|32768|--method|fpu|--out|long.bmp"
  -DSTATUS=0 -DSTDERR_LINES=0 -DLEFT=long.bmp "-DSTDOUT_HAS=saved long.bmp")
cli_test(version "-DARGS=--version" -DSTATUS=0 -DSTDERR_LINES=0 "-DSTDOUT_HAS=mandelbrot-cli ${PROJECT_VERSION}")
