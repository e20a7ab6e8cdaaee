# The AVX, AVX2 and AVX-512 kernels are the only code built for those instruction sets; the
# renderer calls them only where the processor has them. No FMA: -ffp-contract=off stays in
# force and -mno-fma keeps the instruction set out even if a default ever brought it in.
set(mandelbrot_avx_options -mavx -mno-fma)
set(mandelbrot_avx2_options -mavx2 -mno-fma)
# The wide kernels also take BMI2's bit deposit for the colour packing.
set(mandelbrot_avx512_options -mavx512f -mavx512dq -mavx512bw -mavx512vl -mbmi2 -mno-fma)
if(WIN32)
  # 64-bit Windows keeps the stack 16-byte aligned and GCC cannot realign it there, so the
  # 32- and 64-byte vectors it spills must not be moved with aligned instructions.
  list(APPEND mandelbrot_avx_options -Wa,-muse-unaligned-vector-move)
  list(APPEND mandelbrot_avx2_options -Wa,-muse-unaligned-vector-move)
  list(APPEND mandelbrot_avx512_options -Wa,-muse-unaligned-vector-move)
endif()
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/kernels_avx.cpp PROPERTIES COMPILE_OPTIONS "${mandelbrot_avx_options}")
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/kernels_avx2.cpp ${CMAKE_CURRENT_LIST_DIR}/kernels_deep_avx2.cpp
  PROPERTIES COMPILE_OPTIONS "${mandelbrot_avx2_options}")
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/kernels_avx512.cpp ${CMAKE_CURRENT_LIST_DIR}/kernels_deep_avx512.cpp
  PROPERTIES COMPILE_OPTIONS "${mandelbrot_avx512_options}")
