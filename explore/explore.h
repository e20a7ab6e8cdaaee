#pragma once
#include <cstdint>
#include <string>

#include "explore/explore_node.h"
#include "explore/report.h"
#include "export/file_io.h"
#include "render/render_settings.h"

// What a platform does for the run between frames. Every pointer may be null (nothing to do);
// a null render calls RenderFrame.
struct ExploreProgress {
    int32_t frameIndex;        // the frame just processed, from 0
    int32_t savedImageCount;   // images saved so far (not those whose save failed)
    int32_t depth;             // quarterings from the first frame
    int32_t totalColors;
    uint32_t bestCount;        // colours of the frame's richest cell
};

struct ExploreHost {
    void* context;
    // Asked before every frame, and after a render that gave no frame; true ends the run (its
    // report is finished as usual), after a render as stopped rather than failed.
    bool (*StopRequested)(void* context);
    // Status bar part 0..3 (the view about to be rendered) and 6 (frame number and colours).
    void (*ShowStatus)(void* context, int part, const std::u16string& text);
    // Renders the view of renderSettings into frameBuffer; false ends the run (a frame the
    // user cancelled returns false too).
    bool (*Render)(void* context);
    // Shows the frame just rendered, before the run goes on.
    void (*PresentFrame)(void* context);
    // A frame's image file could not be written, for the reason given.
    void (*ReportSaveError)(void* context, const std::u16string& path, const FileFailure& failure);
    // After each processed frame.
    void (*ShowProgress)(void* context, const ExploreProgress& progress);
};

enum ExploreStart {
    EXPLORE_STARTED,
    EXPLORE_NO_MEMORY,     // no memory could ever hold the nodes of the frame count
    EXPLORE_NO_REPORT,     // the report page could not be opened
};

enum ExploreEnd {
    EXPLORE_END_NONE,          // the run did not start
    EXPLORE_END_COUNT,         // every frame of the count was processed
    EXPLORE_END_TREE,          // no explored frame has a cell left to enter
    EXPLORE_END_STOPPED,       // the stop hook asked to stop
    EXPLORE_END_RENDER_FAILED, // a frame could not be rendered
    EXPLORE_END_NO_MEMORY,     // no memory for the next frame's node; the page is complete
    EXPLORE_END_SAVE_FAILED,   // an image failed where no later one can be saved (saveFailure)
    EXPLORE_END_PAGE_FAILED,   // the page could not take the next row (pageFailure)
    EXPLORE_END_PAGE_LOST,     // the page or the images folder was removed, moved or replaced
};

// A failed save after which no other can succeed: the disk is full or read-only, the file-size
// limit is reached, the run's images folder is gone or refuses new files. Any other failure is
// reported and the run goes on.
bool SaveFailureEndsRun(const FileFailure& failure);

struct ExploreRunOptions {
    const CalendarTime* startTime;  // null: exploreClock()
    std::u16string parentFolder;    // where the run's folder is made; empty: current directory
};

struct ExploreResult {
    ExploreStart start;
    ExploreEnd end;
    int32_t framesProcessed;
    int32_t savedImageCount;    // images saved
    int32_t unsavedImageCount;  // images whose save failed (their rows say so)
    std::u16string runFolder;
    bool reportComplete;  // the page is whole, lists every image on disk, was closed in its folder
    bool folderMoved;     // runFolder no longer names the run's folder: it was moved (files and
                          // page went with it) or removed
    bool pageLost;        // the page or the images folder was removed, moved or replaced
    FileFailure saveFailure;  // why the last image that failed could not be saved
    FileFailure pageFailure;  // why the page failed, where it did
    FileFailure startFailure; // why the run's folder and page could not be made (EXPLORE_NO_REPORT)
    std::u16string strayImage;  // an image that is not listed and could not be removed
};

// The start time of a run whose options give none: CurrentLocalTime, or a fixed time in tests.
extern CalendarTime (*exploreClock)();

// Bits of the two precision units: 10000 x 2^-32 for the single-precision methods, and the
// double just below 10000 x 2^-52 for the double-precision ones.
constexpr uint64_t singlePrecisionUnitBits = 0x3EC3880000000000ull;
constexpr uint64_t doublePrecisionUnitBits = 0x3D8387FFFFFFFFFBull;
double PrecisionUnit(int32_t method);
// PrecisionUnit(method) x (imageWidth x 10), the product taken as an integer.
double PrecisionFloor(int32_t method, int32_t imageWidth);

// Among the cells of node's parent that have no child yet, the one with the highest count by
// PickBestCell's rule; writes row and column only when it finds one (a count above 0).
void PickUnvisitedCell(const ExploreNode* node, int* row, int* column);

// The quarter of base in both directions in which census cell (row, column) lies.
ViewRect NextView(double xMin, double yMin, double xMax, double yMax, int row, int column);

// One exploration run from the view of renderSettings for autoZoomSteps frames. Leaves the
// next view (or the last rendered one) in renderSettings; touches nothing else of the shell.
ExploreResult RunExplorationLoop(const ExploreHost& host, const ExploreRunOptions& options);
