# Exploration runs that need a second process, a signal or a fixed start time
# (explore_runs.sh says what each case shows).
set(explore_runs_script ${CMAKE_CURRENT_LIST_DIR}/explore_runs.sh)
set(explore_runs_bits 64)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(explore_runs_bits 32)
endif()
function(cli_explore_run name)
  add_test(NAME cli_explore_${name} COMMAND env BUILD_BITS=${explore_runs_bits} bash ${explore_runs_script}
    ${name} ${cli_work}/explore_${name} $<TARGET_FILE:mandelbrot-cli> ${cli_emulator})
  set_tests_properties(cli_explore_${name} PROPERTIES TIMEOUT 300)
  if(WIN32)
    set_tests_properties(cli_explore_${name} PROPERTIES FIXTURES_REQUIRED wine)
  endif()
endfunction()

cli_explore_run(large_count)
if(NOT WIN32)
  cli_explore_run(same_second)
  cli_explore_run(killed)
endif()
