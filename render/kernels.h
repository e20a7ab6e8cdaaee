#pragma once
#include <cstdint>

// Every kernel writes rows x width pixel words from pixels on, row 0 for y = yMax, each row
// from x = xMin rightwards, reading maxIterations, bailout and colorCount from renderSettings.
typedef void (*KernelFunction)(uint32_t* pixels, int32_t width, int32_t rows,
                               double xMin, double yMin, double xMax, double yMax);

void IterateFpu(uint32_t* pixels, int32_t width, int32_t rows, double xMin, double yMin, double xMax, double yMax);
void IterateCpp(uint32_t* pixels, int32_t width, int32_t rows, double xMin, double yMin, double xMax, double yMax);
void IterateSse(uint32_t* pixels, int32_t width, int32_t rows, double xMin, double yMin, double xMax, double yMax);
void IterateSse2(uint32_t* pixels, int32_t width, int32_t rows, double xMin, double yMin, double xMax, double yMax);

// Iteration count to 0x00RRGGBB for one of the four palette sizes.
uint32_t PackColor(uint32_t count, int32_t colorCount);

// The kernel of a method value, or null for a method without one.
KernelFunction KernelForMethod(int32_t method);
