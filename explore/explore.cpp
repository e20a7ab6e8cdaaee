#include "explore/explore.h"

#include <cstring>
#include <unordered_map>

#include "explore/census.h"
#include "render/clock.h"
#include "render/frame_buffer.h"
#include "render/palette.h"
#include "render/render_frame.h"
#include "render/text.h"

CalendarTime (*exploreClock)() = CurrentLocalTime;

static double DoubleFromBits(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A method not listed here gets the single-precision unit, the coarser one, so zooming stops
// earlier.
double PrecisionUnit(int32_t method)
{
    switch (method) {
    case METHOD_FPU:
    case METHOD_CPP:
    case METHOD_SSE2:
    case METHOD_AVX2:
        return DoubleFromBits(doublePrecisionUnitBits);
    default:
        return DoubleFromBits(singlePrecisionUnitBits);
    }
}

double PrecisionFloor(int32_t method, int32_t imageWidth)
{
    // Compared with half a frame's width: the next frame, a quarter as wide, is never narrower
    // than the deep method's floor.
    if (method == METHOD_DEEP) return 2 * deepWidthFloor;
    return PrecisionUnit(method) * static_cast<double>(static_cast<int64_t>(imageWidth) * 10);
}

// The node must have a parent. When no cell qualifies, row and column keep the caller's values,
// which is how the backtracking loop recognises failure.
void PickUnvisitedCell(const ExploreNode* node, int* row, int* column)
{
    const ExploreNode* parent = node->parent;
    uint32_t best = 0;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            int i = 4 * r + c;
            if (parent->children[i] == nullptr && parent->cellCounts.counts[i] > best) {
                best = parent->cellCounts.counts[i];
                *row = r;
                *column = c;
            }
        }
    }
}

ViewRect NextView(double xMin, double yMin, double xMax, double yMax, int row, int column)
{
    double qx = (xMax - xMin) * 0.25;
    double qy = (yMax - yMin) * 0.25;
    ViewRect next;
    next.xMin = xMin + column * qx;
    next.xMax = next.xMin + qx;
    // Row 0 takes the band of highest y. From a view of 0..4 both ways, row 0, column 1 gives x
    // 1..2 and y 3..4.
    next.yMin = yMin + (3 - row) * qy;
    next.yMax = next.yMin + qy;
    return next;
}

bool SaveFailureEndsRun(const FileFailure& failure)
{
    // Every image is a new name in the run's own images folder: a folder that refuses one
    // refuses them all.
    return failure.kind == FILE_DISK_FULL || failure.kind == FILE_TOO_LARGE || failure.kind == FILE_NO_FOLDER ||
           failure.kind == FILE_NO_ACCESS || failure.kind == FILE_READ_ONLY_DISK;
}

// Counts parent links, so the node must be linked first; the first frame has depth 0.
static int32_t NodeDepth(const ExploreNode* node)
{
    int32_t depth = 0;
    for (const ExploreNode* p = node->parent; p; p = p->parent) ++depth;
    return depth;
}

static void ShowStatus(const ExploreHost& host, int part, const std::u16string& text)
{
    if (host.ShowStatus) host.ShowStatus(host.context, part, text);
}

// The frame just rendered and counted, in the run's colour scheme.
static void RecolorFrame()
{
    const int32_t width = renderSettings.imageWidth;
    const int32_t height = renderSettings.imageHeight;
    if (!frameBuffer.pixels || width <= 0 || height <= 0 || frameBuffer.header.biWidth != width ||
        frameBuffer.header.biHeight != height)
        return;
    RecolorStandardPixels(frameBuffer.pixels, static_cast<size_t>(width) * static_cast<size_t>(height),
                          renderSettings.colorScheme, renderSettings.colorCount);
}

ExploreResult RunExplorationLoop(const ExploreHost& host, const ExploreRunOptions& options)
{
    ExploreResult result{};
    result.start = EXPLORE_STARTED;
    result.end = EXPLORE_END_NONE;
    int64_t startTime = MonotonicMilliseconds();
    const int32_t steps = renderSettings.autoZoomSteps;

    // A count is refused only where no memory could ever hold its nodes; the nodes themselves
    // are obtained as the frames are made.
    if (!ExploreNodeCountUsable(steps)) {
        result.start = EXPLORE_NO_MEMORY;
        return result;
    }
    ExploreNodeArray nodes;
    BeginExploreNodes(&nodes, steps);
    ExplorationReport report;
    CalendarTime time = options.startTime ? *options.startTime : exploreClock();
    if (!BeginReport(&report, time, renderSettings, options.parentFolder, startTime)) {
        result.start = EXPLORE_NO_REPORT;
        result.startFailure = report.startFailure;
        result.runFolder = report.runFolder;
        return result;
    }
    result.runFolder = report.runFolder;
    const double precisionFloor = PrecisionFloor(renderSettings.method, renderSettings.imageWidth);

    const bool deep = renderSettings.method == METHOD_DEEP;
    std::unordered_map<const ExploreNode*, DeepPoint> anchors;
    ExploreNode* pendingParent = nullptr;
    int chosenRow = -1;
    int chosenColumn = -1;
    result.end = EXPLORE_END_COUNT;
    for (int32_t frameIndex = 0; frameIndex < steps; ++frameIndex) {
        if (host.StopRequested && host.StopRequested(host.context)) {
            result.end = EXPLORE_END_STOPPED;
            break;
        }
        // Before the render, so that a frame without a node is never made.
        ExploreNode* node = NextExploreNode(&nodes);
        if (!node) {
            result.end = EXPLORE_END_NO_MEMORY;
            break;
        }
        const ViewRect view = renderSettings.view;
        const ViewRect shown = DeepIsZero(renderSettings.anchor) ? view : AbsoluteView(renderSettings.anchor, view);
        ShowStatus(host, 0, FormatText(256, u"%f", shown.xMin));
        ShowStatus(host, 1, FormatText(256, u"%f", shown.yMin));
        ShowStatus(host, 2, FormatText(256, u"%f", shown.xMax));
        ShowStatus(host, 3, FormatText(256, u"%f", shown.yMax));
        // The census counts the standard packing's colours, which are the counts themselves, so
        // the path is the same whatever the scheme; the frame takes the scheme afterwards.
        kernelsPackStandard = true;
        bool rendered = host.Render ? host.Render(host.context) : RenderFrame();
        kernelsPackStandard = false;
        if (!rendered) {
            // The stop hook tells a frame the user cancelled from one that could not be made.
            const bool stopped = host.StopRequested && host.StopRequested(host.context);
            result.end = stopped ? EXPLORE_END_STOPPED : EXPLORE_END_RENDER_FAILED;
            break;
        }

        node->xMin = view.xMin;
        node->yMin = view.yMin;
        node->xMax = view.xMax;
        node->yMax = view.yMax;
        // Only a deep run's nodes have anchors: the nodes of the others stay as small as ever.
        if (deep) anchors[node] = renderSettings.anchor;
        if (pendingParent) {
            pendingParent->children[4 * chosenRow + chosenColumn] = node;
            node->parent = pendingParent;
        }
        CensusNode(node);
        RecolorFrame();
        if (host.PresentFrame) host.PresentFrame(host.context);
        uint32_t best = PickBestCell(&node->cellCounts, &chosenRow, &chosenColumn);
        bool nothingMoreCanBeKept = false;
        if (best >= 4) {
            std::u16string path = ReportImagePath(report, report.savedImageCount);
            ReportImageResult kept = ReportImage(&report, *node, frameBuffer, deep ? &anchors[node] : nullptr);
            if (!kept.saved && host.ReportSaveError) host.ReportSaveError(host.context, path, report.imageFailure);
            if (kept.strayImage) result.strayImage = path;
            if (!kept.listed) {
                result.end = EXPLORE_END_PAGE_FAILED;
                nothingMoreCanBeKept = true;
            } else if (!kept.saved && SaveFailureEndsRun(report.imageFailure)) {
                result.end = EXPLORE_END_SAVE_FAILED;
                nothingMoreCanBeKept = true;
            } else if (!ReportPageInPlace(report) || !ReportImagesInPlace(report)) {
                // Changed by another program: the next images would be listed nowhere, or by
                // links that do not reach them.
                result.end = EXPLORE_END_PAGE_LOST;
                nothingMoreCanBeKept = true;
            }
        }
        ShowStatus(host, 6, FormatText(256, u"%i %d色", frameIndex, node->totalColors));
        pendingParent = node;
        result.framesProcessed = frameIndex + 1;
        if (host.ShowProgress) {
            ExploreProgress progress{frameIndex, report.writtenImageCount, NodeDepth(node), node->totalColors, best};
            host.ShowProgress(host.context, progress);
        }
        if (nothingMoreCanBeKept) break;

        const ExploreNode* base = node;
        if (!(best >= 4 && !((node->xMax - node->xMin) * 0.5 < precisionFloor))) {
            // Backtrack: the nearest ancestor with an unexplored cell that has a colour.
            base = nullptr;
            for (const ExploreNode* current = node;;) {
                chosenRow = -1;
                chosenColumn = -1;
                if (!current->parent) break;
                PickUnvisitedCell(current, &chosenRow, &chosenColumn);
                if (chosenColumn >= 0) {
                    pendingParent = current->parent;
                    base = current->parent;
                    break;
                }
                current = current->parent;
            }
            if (!base) {
                result.end = EXPLORE_END_TREE;
                break;
            }
        }
        renderSettings.view = NextView(base->xMin, base->yMin, base->xMax, base->yMax, chosenRow, chosenColumn);
        if (deep) {
            renderSettings.anchor = anchors[base];
            SettleAnchor(&renderSettings);
        }
    }

    FreeExploreNodes(&nodes);
    result.savedImageCount = report.writtenImageCount;
    result.unsavedImageCount = report.savedImageCount - report.writtenImageCount;
    result.folderMoved = !ReportFolderAtItsPath(report);
    result.pageLost = result.end == EXPLORE_END_PAGE_LOST || !ReportPageInPlace(report);
    result.reportComplete = EndReport(&report, startTime) && result.strayImage.empty();
    result.saveFailure = report.imageFailure;
    result.pageFailure = report.pageFailure;
    return result;
}
