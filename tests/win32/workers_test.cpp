#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "render/frame_buffer.h"
#include "render/render_frame.h"
#include "render/render_settings.h"

namespace {

// ThreadBasicInformation of NtQueryInformationThread, up to the affinity it reports.
struct ThreadBasics {
    LONG exitStatus;
    void* teb;
    void* process;
    void* thread;
    ULONG_PTR affinity;
    LONG priority;
    LONG basePriority;
};
using QueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);

// Calls seen(affinity) for every thread of this process the system can tell about but the
// calling one and `also` (the thread that renders).
template <typename Seen>
void ForOtherThreads(QueryThread query, DWORD also, Seen seen)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId() || entry.th32ThreadID == GetCurrentThreadId() ||
            entry.th32ThreadID == also)
            continue;
        HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
        if (!thread) continue;
        ThreadBasics basics = {};
        if (query(thread, 0, &basics, sizeof basics, nullptr) == 0) seen(basics.affinity);
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
}

}  // namespace

// Every worker may run on every processor the process may: none is bound to one, so renders
// running side by side do not pile onto one processor. Watched from another thread while
// frames run.
TEST(WorkersTest, WorkersMayRunOnEveryProcessorOfTheProcess)
{
    const QueryThread query = reinterpret_cast<QueryThread>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    ASSERT_NE(query, nullptr);
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    if ((process & (process - 1)) == 0) GTEST_SKIP() << "one processor: no binding could narrow it";

    const RenderSettings savedSettings = renderSettings;
    const FrameBuffer savedFrame = frameBuffer;
    frameBuffer = FrameBuffer{};
    ASSERT_TRUE(CreateFrameBuffer(&frameBuffer, 64, 48));
    for (int32_t threads : {1, 3}) {
        SCOPED_TRACE(threads);
        renderSettings = ProgramStartSettings();
        ApplyWindowStartValues(&renderSettings);
        renderSettings.imageWidth = 64;
        renderSettings.imageHeight = 48;
        renderSettings.threadCount = threads;
        // A slow method and many colours: the workers live long enough to be seen.
        renderSettings.method = METHOD_FPU;
        renderSettings.colorCount = renderSettings.maxIterations = 32768;
        renderSettings.workerBuffersStale = true;
        std::atomic<bool> done{false};
        std::atomic<bool> watching{false};
        std::atomic<int> seen{0};
        std::atomic<int> narrowed{0};
        const DWORD renderer = GetCurrentThreadId();
        std::thread watcher([&] {
            while (!done.load()) {
                ForOtherThreads(query, renderer, [&](ULONG_PTR affinity) {
                    ++seen;
                    if (affinity != process) ++narrowed;
                });
                watching = true;
            }
        });
        // The frame starts once the watcher looks, and its rows are held up, so that a loaded
        // machine cannot let the workers come and go unseen.
        while (!watching.load()) std::this_thread::yield();
        beforeFrameRow = [] { Sleep(2); };
        const bool rendered = RenderFrame();
        beforeFrameRow = nullptr;
        done = true;
        watcher.join();
        EXPECT_TRUE(rendered);
        EXPECT_GT(seen.load(), 0);
        EXPECT_EQ(narrowed.load(), 0);
    }
    DestroyFrameBuffer(&frameBuffer);
    FreeWorkerBuffers(maxWorkers);
    frameBuffer = savedFrame;
    renderSettings = savedSettings;
    renderSettings.workerBuffersStale = true;
}
