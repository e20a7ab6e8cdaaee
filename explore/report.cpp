#include "explore/report.h"

#include <ctime>

#include "explore/path_separator.h"
#include "export/bmp.h"
#include "render/clock.h"
#include "render/frame_buffer.h"
#include "render/text.h"

const uint8_t pageByteOrderMark[2] = {0xFF, 0xFE};

// Report lines have no buffer limit of their own (the page is a stream); this only has to hold
// the longest row, whose numbers take at most about 25 characters each.
static constexpr size_t reportLineCapacity = 1024;

static CalendarTime CalendarOf(std::time_t moment)
{
    CalendarTime result{};
    const std::tm* local = std::localtime(&moment);
    if (!local) return result;
    result.year = local->tm_year + 1900;
    result.month = local->tm_mon + 1;
    result.day = local->tm_mday;
    result.hour = local->tm_hour;
    result.minute = local->tm_min;
    result.second = local->tm_sec;
    return result;
}

CalendarTime CurrentLocalTime()
{
    return CalendarOf(std::time(nullptr));
}

CalendarTime LocalTimeAt(int64_t secondsSince1970)
{
    return CalendarOf(static_cast<std::time_t>(secondsSince1970));
}

// "-2" and so on after the folder's name and the page's title; nothing for the plain name.
static std::u16string SuffixText(int32_t suffix)
{
    return suffix >= 2 ? FormatText(16, u"-%d", suffix) : std::u16string();
}

std::u16string RunFolderName(const CalendarTime& t, int32_t suffix)
{
    return FormatText(32, u"image%04i%02i%02i%02i%02i%02i", t.year, t.month, t.day, t.hour, t.minute, t.second) +
           SuffixText(suffix);
}

std::u16string ReportHeadText(const CalendarTime& t, const RenderSettings& s, int32_t suffix)
{
    const char16_t* method = (s.method >= 0 && s.method < methodCount) ? methodNames[s.method] : u"";
    std::u16string text = u"<html>\n<head>\n";
    text += FormatText(reportLineCapacity, u"<title>マンデルブロ %04i/%02i/%02i %02i:%02i:%02i", t.year, t.month, t.day,
                       t.hour, t.minute, t.second);
    text += SuffixText(suffix) + u"</title>\n";
    text += u"</head>\n";
    text += u"<body>\n";
    text += FormatText(reportLineCapacity, u"画素数: %d * %d<br />\n", s.imageWidth, s.imageHeight);
    text += FormatText(reportLineCapacity, u"最大画像数: %d回<br />\n", s.autoZoomSteps);
    text += FormatText(reportLineCapacity, u"最大ループ: %d回<br />\n", s.maxIterations);
    text += FormatText(reportLineCapacity, u"スレッド: %d個<br />\n", s.threadCount);
    text += u"計算命令: ";
    text += method;
    text += u"<br />\n";
    text += u"<table>\n";
    text += u"<tr><th>サムネイル</th><th>x座標</th><th>y座標</th><th>x座標</th><th>y座標</th><th>色数</th>"
            u"<th>ファイル名</th>";
    if (s.method == METHOD_DEEP) text += u"<th>中心x座標</th><th>中心y座標</th><th>幅</th><th>高さ</th>";
    text += u"</tr>\n";
    return text;
}

// A deep frame's coordinate columns hold its corners rounded to doubles, and its row ends with
// its centre at full precision and its extents, from which the frame can be rendered again.
static ExploreNode ShownCorners(const ExploreNode& node, const DeepPoint* anchor)
{
    if (!anchor) return node;
    ExploreNode shown = node;
    const ViewRect v = AbsoluteView(*anchor, ViewRect{node.xMin, node.xMax, node.yMin, node.yMax});
    shown.xMin = v.xMin;
    shown.xMax = v.xMax;
    shown.yMin = v.yMin;
    shown.yMax = v.yMax;
    return shown;
}

static std::u16string DeepCells(const ExploreNode& node, const DeepPoint& anchor)
{
    return u"<td>" + DeepFullText(anchor.x, (node.xMin + node.xMax) * 0.5) + u"</td><td>" +
           DeepFullText(anchor.y, (node.yMin + node.yMax) * 0.5) + u"</td>" +
           FormatText(reportLineCapacity, u"<td>%.17g</td><td>%.17g</td>", node.xMax - node.xMin, node.yMax - node.yMin);
}

static std::u16string WithDeepCells(const std::u16string& row, const ExploreNode& node, const DeepPoint* anchor)
{
    if (!anchor) return row;
    const size_t end = row.rfind(u"</tr>");
    return row.substr(0, end) + DeepCells(node, *anchor) + row.substr(end);
}

std::u16string ReportRowText(int32_t n, const ExploreNode& deepNode, const DeepPoint* anchor)
{
    const ExploreNode node = ShownCorners(deepNode, anchor);
    // Every coordinate with 15 digits: at the explorer's depths the page is the only record of
    // a saved frame's view.
    std::u16string text = FormatText(reportLineCapacity,
                                     u"<tr><td><a href=\"images/%0.4d.bmp\"><img src=\"images/%0.4d.bmp\" width=160 "
                                     u"heigth=120></a></td><td>%.15g</td><td>%.15g</td><td>%.15g</td><td>%.15g</td>"
                                     u"<td>%d</td>",
                                     n, n, node.xMin, node.yMin, node.xMax, node.yMax, node.totalColors);
    text += FormatText(reportLineCapacity, u"<td>images/%0.4d.bmp</td></tr>\n", n);
    return WithDeepCells(text, deepNode, anchor);
}

std::u16string ReportUnsavedRowText(const ExploreNode& deepNode, const DeepPoint* anchor)
{
    const ExploreNode node = ShownCorners(deepNode, anchor);
    return WithDeepCells(FormatText(reportLineCapacity,
                      u"<tr><td>保存できませんでした</td><td>%.15g</td><td>%.15g</td><td>%.15g</td><td>%.15g</td>"
                      u"<td>%d</td><td>保存できませんでした</td></tr>\n",
                      node.xMin, node.yMin, node.xMax, node.yMax, node.totalColors), deepNode, anchor);
}

std::u16string ReportTailText(double seconds)
{
    std::u16string text = u"</table>\n";
    text += FormatText(reportLineCapacity, u"実行時間 %f秒<br />\n", seconds);
    text += u"</body>\n</html>\n";
    return text;
}

std::vector<uint8_t> EncodePageBytes(const std::u16string& text)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() * 2 + 16);
    auto put = [&bytes](char16_t c) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    };
    for (char16_t c : text) {
        if (c == u'\n') put(u'\r');
        put(c);
    }
    return bytes;
}

// Writes bytes where the closing part stands and a fresh closing part after them, so that the
// file on disk is a whole page again; the next bytes go where this closing part begins.
// The page only grows (a row is longer than any change of the running time's digits). A write
// that fails is undone: the closing part that stood there is written back and the file cut
// after it, so the page ends with its last whole row; false then.
static bool WriteBeforeTail(ExplorationReport* report, const std::vector<uint8_t>& bytes, int64_t elapsedMilliseconds)
{
    std::vector<uint8_t> tail = EncodePageBytes(ReportTailText(static_cast<double>(elapsedMilliseconds) / 1000.0));
    std::vector<uint8_t> all = bytes;
    all.insert(all.end(), tail.begin(), tail.end());
    if (WritePageFileAt(&report->page, report->tailOffset, all.data(), all.size())) {
        report->tailOffset += bytes.size();
        report->tail = tail;
        return true;
    }
    report->pageFailure = lastFileFailure;
    // The old closing part overwrites bytes the file already holds, so it needs no more room.
    bool undone = WritePageFileAt(&report->page, report->tailOffset, report->tail.data(), report->tail.size()) &&
                  CutPageFile(&report->page, report->tailOffset + report->tail.size());
    if (!undone) report->pageBroken = true;
    lastFileFailure = report->pageFailure;
    return false;
}

static int64_t Elapsed(const ExplorationReport& report)
{
    return MonotonicMilliseconds() - report.startTime;
}

static std::u16string JoinPath(const std::u16string& folder, const std::u16string& name)
{
    if (folder.empty()) return name;
    char16_t last = folder.back();
    if (last == pathSeparator || last == u'/') return folder + name;
    return folder + pathSeparator + name;
}

// Makes the run's folder in parent under the first free name: two runs started in the same
// second (or a folder left from before) never share one. False when no name is free or the
// folder cannot be made at all.
static bool MakeRunFolder(ExplorationReport* report, const CalendarTime& time, const HeldFolder& parent,
                          std::u16string* name)
{
    for (int32_t suffix = 1; suffix <= runFolderNameLimit; ++suffix) {
        report->folderSuffix = suffix >= 2 ? suffix : 0;
        *name = RunFolderName(time, report->folderSuffix);
        report->runFolder = JoinPath(parent.path, *name);
        NewFolderResult made = MakeNewFolder(parent, *name, &report->folder);
        if (made == NEW_FOLDER_MADE) return true;
        if (made == NEW_FOLDER_FAILED) {
            report->startFailure = lastFileFailure;
            return false;
        }
    }
    report->startFailure = FileFailure{FILE_NAMES_TAKEN, 0};
    return false;
}

// The page's name until it is whole.
static const char16_t pageTemporaryName[] = u"~mbpage.tmp";
static const char16_t pageName[] = u"index.html";
static const char16_t imagesName[] = u"images";

static bool BeginReportIn(ExplorationReport* report, const CalendarTime& time, const RenderSettings& settings,
                          const HeldFolder& parent)
{
    std::u16string name;
    if (!MakeRunFolder(report, time, parent, &name)) return false;
    bool pageMade = false;
    if (MakeNewFolder(report->folder, imagesName, &report->images) == NEW_FOLDER_MADE) {
        if (CreatePageFile(&report->page, report->folder, pageTemporaryName)) {
            pageMade = true;
            std::vector<uint8_t> head(pageByteOrderMark, pageByteOrderMark + sizeof pageByteOrderMark);
            std::vector<uint8_t> text = EncodePageBytes(ReportHeadText(time, settings, report->folderSuffix));
            head.insert(head.end(), text.begin(), text.end());
            if (WriteBeforeTail(report, head, Elapsed(*report)) &&
                PlacePageFile(&report->page, report->folder, pageTemporaryName, pageName))
                return true;
        }
    }
    // Nothing of a run that cannot start stays behind; the reason is the first failure's.
    report->startFailure = lastFileFailure;
    if (pageMade) {
        ClosePageFile(&report->page, 0);
        RemoveRunFile(report->folder, pageTemporaryName);
    }
    CloseHeldFolder(&report->images);
    RemoveEmptyFolder(report->folder, imagesName);
    CloseHeldFolder(&report->folder);
    RemoveEmptyFolder(parent, name.c_str());
    return false;
}

static bool BeginReportHeld(ExplorationReport* report, const CalendarTime& time, const RenderSettings& settings,
                            const std::u16string& parentFolder)
{
    // The parent is held only while the run's folder is made in it; from then on the run works
    // through its own folders, wherever they are moved.
    HeldFolder parent = ClosedFolder();
    if (!OpenHeldFolder(&parent, parentFolder)) {
        report->runFolder = JoinPath(parentFolder, RunFolderName(time));
        report->startFailure = lastFileFailure;
        return false;
    }
    const bool begun = BeginReportIn(report, time, settings, parent);
    CloseHeldFolder(&parent);
    return begun;
}

bool BeginReport(ExplorationReport* report, const CalendarTime& time, const RenderSettings& settings,
                 const std::u16string& parentFolder, int64_t startTime)
{
    report->savedImageCount = 0;
    report->writtenImageCount = 0;
    report->startTime = startTime;
    report->folder = ClosedFolder();
    report->images = ClosedFolder();
    report->page = ClosedPageFile();
    report->tailOffset = 0;
    report->tail.clear();
    report->pageBroken = false;
    report->pageFailure = FileFailure{FILE_OK, 0};
    report->imageFailure = FileFailure{FILE_OK, 0};
    report->startFailure = FileFailure{FILE_OK, 0};
    // A stop during these steps waits for their end: a folder is never left without its page.
    HoldEndingSignals();
    const bool begun = BeginReportHeld(report, time, settings, parentFolder);
    ReleaseEndingSignals();
    return begun;
}

static std::u16string ImageName(int32_t imageNumber)
{
    return FormatText(16, u"%0.4d.bmp", imageNumber);
}

std::u16string ReportImagePath(const ExplorationReport& report, int32_t imageNumber)
{
    return JoinPath(JoinPath(report.runFolder, imagesName), ImageName(imageNumber));
}

ReportImageResult ReportImage(ExplorationReport* report, const ExploreNode& node, const FrameBuffer& frame,
                              const DeepPoint* anchor)
{
    ReportImageResult result{false, false, false};
    int32_t n = report->savedImageCount;
    const std::u16string name = ImageName(n);
    // A saved image returns with the ending signals held, released once its row is written.
    const FileFailure saveFailure = SaveBitmapIn(report->images, name.c_str(), frame, COMMIT_KEEP_HOLD);
    result.saved = saveFailure.kind == FILE_OK;
    if (!result.saved) report->imageFailure = saveFailure;
    std::u16string row = result.saved ? ReportRowText(n, node, anchor) : ReportUnsavedRowText(node, anchor);
    // A page that cannot take the row keeps why in pageFailure.
    result.listed = WriteBeforeTail(report, EncodePageBytes(row), Elapsed(*report));
    if (result.saved && !result.listed) result.strayImage = !RemoveRunFile(report->images, name.c_str());
    if (result.saved) ReleaseEndingSignals();
    ++report->savedImageCount;
    if (result.saved && result.listed) ++report->writtenImageCount;
    return result;
}

bool ReportPageInPlace(const ExplorationReport& report)
{
    return HandleIsAt(report.page.handle, report.folder, pageName);
}

bool ReportImagesInPlace(const ExplorationReport& report)
{
    return HandleIsAt(report.images.handle, report.folder, imagesName);
}

bool ReportFolderAtItsPath(const ExplorationReport& report)
{
    return HeldFolderAtItsPath(report.folder);
}

bool EndReportAfter(ExplorationReport* report, int64_t elapsedMilliseconds)
{
    if (report->page.handle == -1) return false;
    // Should the final time not fit, the closing part written with the last row stays.
    WriteBeforeTail(report, std::vector<uint8_t>(), elapsedMilliseconds);
    const bool inPlace = ReportPageInPlace(*report);
    const bool closed = ClosePageFile(&report->page, report->tailOffset + report->tail.size());
    if (!closed && !report->pageBroken) report->pageFailure = lastFileFailure;
    CloseHeldFolder(&report->images);
    CloseHeldFolder(&report->folder);
    return closed && inPlace && !report->pageBroken;
}

bool EndReport(ExplorationReport* report, int64_t startTime)
{
    return EndReportAfter(report, MonotonicMilliseconds() - startTime);
}
