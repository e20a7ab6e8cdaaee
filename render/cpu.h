#pragma once

// CPUID leaf 1: EDX bit 25 (SSE) and bit 26 (SSE2).
bool HasSse();
bool HasSse2();

// AVX: CPUID leaf 1 ECX bit 28 (AVX) and bit 27 (OSXSAVE), and the system saving both the
// XMM and the YMM registers (XGETBV 0, bits 1 and 2).
bool HasAvx();
// AVX2: HasAvx and CPUID leaf 7, subleaf 0, EBX bit 5.
bool HasAvx2();
// AVX-512 F, DQ, BW and VL with BMI2: HasAvx2, CPUID leaf 7, subleaf 0, EBX bits 8, 16, 17, 30
// and 31, and the system saving the opmask and ZMM registers too (XGETBV 0, bits 5 to 7).
bool HasAvx512();
