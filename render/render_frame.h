#pragma once
#include <cstdint>

struct WorkerJob {
    double xMin;
    double yMin;
    double xMax;
    double yMax;
    int32_t width;
    int32_t rows;
    uint32_t* pixels;  // first 512 KiB boundary strictly above block
    void* block;
    int32_t index;
};

constexpr int maxWorkers = 64;
extern WorkerJob workerJobs[maxWorkers];

// Renders the view of renderSettings into frameBuffer with threadCount workers. Returns false,
// leaving the frame buffer's previous contents untouched, when the settings break the
// renderer's invariants (see RenderSettingsUsable), there is no frame buffer, or a band buffer
// or worker thread cannot be obtained.
bool RenderFrame();

// Releases the band buffers of jobs 0..count-1.
void FreeWorkerBuffers(int count);

// Thread routine of one band: runs the method's kernel on the job (a method without a kernel
// fills the band with black) and signals that the band is done.
int WorkerMain(WorkerJob* job);
