#pragma once

// CPUID leaf 1: EDX bit 25 (SSE) and bit 26 (SSE2).
bool HasSse();
bool HasSse2();
