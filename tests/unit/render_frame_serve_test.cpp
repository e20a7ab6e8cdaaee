#include "render/deep.h"
#include "render/frame_buffer.h"
#include "render/render_frame.h"
#include "render/render_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

// Frames rendered while the calling thread serves: the same pixels as a blocking frame, a
// frame buffer that keeps the previous frame until the new one is whole, and cancels.

namespace {

constexpr uint32_t sentinel = 0x5A5A5A5Au;  // has a top byte, so no kernel ever writes it

std::atomic<int> rowsStarted(0);

void CountRow()
{
    rowsStarted.fetch_add(1);
}

void SlowRow()
{
    rowsStarted.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// What the serve saw, and when it asks to cancel.
struct ServeLog {
    int calls = 0;
    int cancelAtCall = -1;       // answers true from this call on
    int32_t cancelAfterRows = -1;  // answers true once this many rows are done
    size_t framePixelsChanged = 0;  // frame-buffer words that were not the sentinel during a serve
    int32_t lastRowsDone = 0;
    bool rowsWentBack = false;
    int32_t rows = -1;
    int64_t lastElapsed = -1;
    bool timeWentBack = false;
    int rowsStartedAtCancel = -1;
};

bool LoggedServe(void* context, const FrameProgress& progress)
{
    ServeLog* log = static_cast<ServeLog*>(context);
    const int call = log->calls++;
    const size_t words = static_cast<size_t>(frameBuffer.header.biWidth) * static_cast<size_t>(frameBuffer.header.biHeight);
    for (size_t i = 0; i < words; ++i) log->framePixelsChanged += frameBuffer.pixels[i] != sentinel;
    if (progress.rowsDone < log->lastRowsDone) log->rowsWentBack = true;
    if (progress.elapsedMilliseconds < log->lastElapsed) log->timeWentBack = true;
    log->lastRowsDone = progress.rowsDone;
    log->lastElapsed = progress.elapsedMilliseconds;
    log->rows = progress.rows;
    const bool cancel = (log->cancelAtCall >= 0 && call >= log->cancelAtCall) ||
                        (log->cancelAfterRows >= 0 && progress.rowsDone >= log->cancelAfterRows);
    if (cancel && log->rowsStartedAtCancel < 0) log->rowsStartedAtCancel = rowsStarted.load();
    return cancel;
}

class ServedFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedSettings = renderSettings;
        savedFrame = frameBuffer;
        frameBuffer = FrameBuffer{};
        FreeWorkerBuffers(maxWorkers);
        rowsStarted = 0;
    }
    void TearDown() override
    {
        beforeFrameRow = nullptr;
        DestroyFrameBuffer(&frameBuffer);
        frameBuffer = savedFrame;
        FreeWorkerBuffers(maxWorkers);
        renderSettings = savedSettings;
        renderSettings.workerBuffersStale = true;
    }
    void Configure(int32_t width, int32_t height, int32_t threads, int32_t method)
    {
        DestroyFrameBuffer(&frameBuffer);
        ASSERT_TRUE(CreateFrameBuffer(&frameBuffer, width, height));
        Fill(sentinel);
        renderSettings = ProgramStartSettings();
        renderSettings.view = WindowStartView();
        renderSettings.imageWidth = width;
        renderSettings.imageHeight = height;
        renderSettings.threadCount = threads;
        renderSettings.method = method;
        renderSettings.colorCount = 512;
        renderSettings.maxIterations = 512;
        renderSettings.workerBuffersStale = true;
    }
    void Fill(uint32_t word)
    {
        for (size_t i = 0; i < Words(); ++i) frameBuffer.pixels[i] = word;
    }
    size_t Words() const
    {
        return static_cast<size_t>(frameBuffer.header.biWidth) * static_cast<size_t>(frameBuffer.header.biHeight);
    }
    std::vector<uint32_t> Frame() const { return std::vector<uint32_t>(frameBuffer.pixels, frameBuffer.pixels + Words()); }
    size_t SentinelWords() const
    {
        size_t n = 0;
        for (size_t i = 0; i < Words(); ++i) n += frameBuffer.pixels[i] == sentinel;
        return n;
    }

    RenderSettings savedSettings{};
    FrameBuffer savedFrame{};
};

TEST_F(ServedFrameTest, ServedFramesEqualBlockingFramesAndLeaveTheBufferAloneMeanwhile)
{
    // With rows of 1 ms or more, one worker over 120 rows is served several times.
    struct Case {
        int32_t threads;
        int32_t method;
        int minServes;
    };
    const Case cases[] = {{1, METHOD_CPP, 2}, {4, METHOD_CPP, 1}, {7, METHOD_FPU, 1}, {3, METHOD_SSE2, 1}, {64, METHOD_CPP, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, method " << c.method);
        Configure(160, 120, c.threads, c.method);
        ASSERT_TRUE(RenderFrame());
        const std::vector<uint32_t> blocking = Frame();

        Fill(sentinel);
        // Slow rows, so that the serve runs many times while the workers write.
        beforeFrameRow = SlowRow;
        ServeLog log;
        const FrameServe serve{&log, LoggedServe};
        EXPECT_EQ(RenderFrameServing(&serve), FRAME_DONE);
        beforeFrameRow = nullptr;
        EXPECT_EQ(Frame(), blocking);
        EXPECT_GE(log.calls, c.minServes);
        EXPECT_EQ(log.framePixelsChanged, 0u) << "the frame buffer was written before the frame was whole";
        EXPECT_EQ(log.rows, 120);
        EXPECT_FALSE(log.rowsWentBack);
        EXPECT_FALSE(log.timeWentBack);
        EXPECT_LE(log.lastRowsDone, 120);
        if (log.calls > 1) {
            EXPECT_GT(log.lastRowsDone, 0);
        }
    }
}

TEST_F(ServedFrameTest, ACancelStopsTheWorkersAtTheirNextRowAndKeepsThePreviousFrame)
{
    struct Case {
        int32_t threads;
        int32_t cancelAfterRows;
    };
    const Case cases[] = {{1, 10}, {4, 20}, {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, cancel after " << c.cancelAfterRows << " rows");
        Configure(160, 400, c.threads, METHOD_CPP);
        rowsStarted = 0;
        beforeFrameRow = SlowRow;
        ServeLog log;
        log.cancelAfterRows = c.cancelAfterRows;
        const FrameServe serve{&log, LoggedServe};
        EXPECT_EQ(RenderFrameServing(&serve), FRAME_CANCELLED);
        // Every worker has been waited for: no row starts after the return.
        const int started = rowsStarted.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(rowsStarted.load(), started);
        // A worker may be between its look at the cancel and its row: at most one row each.
        ASSERT_GE(log.rowsStartedAtCancel, 0);
        EXPECT_LE(started - log.rowsStartedAtCancel, c.threads);
        EXPECT_LT(started, 400);
        EXPECT_EQ(SentinelWords(), Words()) << "a cancelled frame reached the frame buffer";
        EXPECT_EQ(log.framePixelsChanged, 0u);
        beforeFrameRow = nullptr;
        EXPECT_FALSE(renderSettings.workerBuffersStale);
    }
    // The next frame renders whole, from the same buffers.
    Configure(160, 400, 4, METHOD_CPP);
    ASSERT_TRUE(RenderFrame());
    const std::vector<uint32_t> whole = Frame();
    Fill(sentinel);
    ServeLog log;
    log.cancelAtCall = 0;
    const FrameServe cancelAtOnce{&log, LoggedServe};
    EXPECT_EQ(RenderFrameServing(&cancelAtOnce), FRAME_CANCELLED);
    const FrameServe serveOnly{&log, [](void*, const FrameProgress&) { return false; }};
    EXPECT_EQ(RenderFrameServing(&serveOnly), FRAME_DONE);
    EXPECT_EQ(Frame(), whole);
}

TEST_F(ServedFrameTest, ACancelAskedAtTheFirstServeCountsEvenForAFrameAlreadyDone)
{
    // A tiny frame is usually done before the first serve: the answer still decides.
    for (int round = 0; round < 20; ++round) {
        Configure(16, 4, 2, METHOD_CPP);
        ServeLog log;
        log.cancelAtCall = 0;
        const FrameServe serve{&log, LoggedServe};
        EXPECT_EQ(RenderFrameServing(&serve), FRAME_CANCELLED);
        EXPECT_EQ(log.calls, 1) << "the serve is called once, right after the workers start";
        EXPECT_EQ(SentinelWords(), Words());
    }
}

// A DEEP frame's reference orbit comes before its workers, on the serving thread, and at 1e-300
// with 32768 steps of a point that never escapes it is long: it is served from its first steps
// on, and a cancel then ends the frame before any worker starts.
TEST_F(ServedFrameTest, ADeepFramesReferenceOrbitIsServedAndCancelled)
{
    struct OrbitLog {
        int calls = 0;
        int callsDuringOrbit = 0;  // while the frame's reference was still being computed
        bool cancel = false;
    };
    const auto serveFunction = [](void* context, const FrameProgress& progress) {
        OrbitLog* log = static_cast<OrbitLog*>(context);
        ++log->calls;
        if (deepReference.length == 0) {
            ++log->callsDuringOrbit;
            EXPECT_EQ(progress.rowsDone, 0);
        }
        return log->cancel;
    };
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "served to the end");
        Configure(16, 12, 2, METHOD_DEEP);
        renderSettings.colorCount = renderSettings.maxIterations = 32768;
        // Inside the main cardioid: the orbit runs to the limit.
        ASSERT_TRUE(ParseDeepDecimal(u"-0.1", &renderSettings.anchor.x));
        ASSERT_TRUE(ParseDeepDecimal(u"0.05", &renderSettings.anchor.y));
        renderSettings.view = ViewRect{-0.5e-300, 0.5e-300, -0.375e-300, 0.375e-300};
        rowsStarted = 0;
        beforeFrameRow = CountRow;
        OrbitLog log;
        log.cancel = cancel;
        const FrameServe serve{&log, serveFunction};
        EXPECT_EQ(RenderFrameServing(&serve), cancel ? FRAME_CANCELLED : FRAME_DONE);
        beforeFrameRow = nullptr;
        EXPECT_GE(log.callsDuringOrbit, 1);
        if (cancel) {
            EXPECT_EQ(log.calls, 1);
            EXPECT_EQ(rowsStarted.load(), 0);
            EXPECT_EQ(SentinelWords(), Words());
        } else {
            EXPECT_GE(rowsStarted.load(), 12);
            EXPECT_EQ(deepReference.length, 32769);
            EXPECT_EQ(SentinelWords(), 0u);
        }
    }
}

TEST_F(ServedFrameTest, WithoutAServeTheFrameIsRenderedBlocking)
{
    Configure(160, 120, 3, METHOD_CPP);
    ASSERT_TRUE(RenderFrame());
    const std::vector<uint32_t> blocking = Frame();
    Fill(sentinel);
    EXPECT_EQ(RenderFrameServing(nullptr), FRAME_DONE);
    EXPECT_EQ(Frame(), blocking);
    const FrameServe empty{nullptr, nullptr};
    Fill(sentinel);
    EXPECT_EQ(RenderFrameServing(&empty), FRAME_DONE);
    EXPECT_EQ(Frame(), blocking);
    // Unusable settings fail as RenderFrame does, without a serve.
    renderSettings.threadCount = 0;
    ServeLog log;
    const FrameServe serve{&log, LoggedServe};
    EXPECT_EQ(RenderFrameServing(&serve), FRAME_FAILED);
    EXPECT_EQ(log.calls, 0);
    // The rows hook sees every row of a frame.
    renderSettings.threadCount = 3;
    rowsStarted = 0;
    beforeFrameRow = CountRow;
    EXPECT_TRUE(RenderFrame());
    EXPECT_GE(rowsStarted.load(), 120);
}

}  // namespace
