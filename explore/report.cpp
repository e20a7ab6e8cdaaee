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

CalendarTime CurrentLocalTime()
{
    CalendarTime result{};
    std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    if (!local) return result;
    result.year = local->tm_year + 1900;
    result.month = local->tm_mon + 1;
    result.day = local->tm_mday;
    result.hour = local->tm_hour;
    result.minute = local->tm_min;
    result.second = local->tm_sec;
    return result;
}

std::u16string RunFolderName(const CalendarTime& t)
{
    return FormatText(32, u"image%04i%02i%02i%02i%02i%02i", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::u16string ReportHeadText(const CalendarTime& t, const RenderSettings& s)
{
    const char16_t* method = (s.method >= 0 && s.method < methodCount) ? methodNames[s.method] : u"";
    std::u16string text = u"<html>\n<head>\n";
    text += FormatText(reportLineCapacity, u"<title>マンデルブロ %04i/%02i/%02i %02i:%02i:%02i</title>\n", t.year,
                       t.month, t.day, t.hour, t.minute, t.second);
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
            u"<th>ファイル名</th></tr>\n";
    return text;
}

std::u16string ReportRowText(int32_t n, const ExploreNode& node)
{
    std::u16string text = FormatText(reportLineCapacity,
                                     u"<tr><td><a href=\"images/%0.4d.bmp\"><img src=\"images/%0.4d.bmp\" width=160 "
                                     u"heigth=120></a></td><td>%g</td><td>%.15g</td><td>%.15g</td><td>%.15g</td>"
                                     u"<td>%d</td>",
                                     n, n, node.xMin, node.yMin, node.xMax, node.yMax, node.totalColors);
    text += FormatText(reportLineCapacity, u"<td>image/%0.4d.bmp</td></tr>\n", n);
    return text;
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

static bool WritePageText(ExplorationReport* report, const std::u16string& text)
{
    std::vector<uint8_t> bytes = EncodePageBytes(text);
    return WriteOutFile(&report->page, bytes.data(), bytes.size());
}

static std::u16string JoinPath(const std::u16string& folder, const std::u16string& name)
{
    if (folder.empty()) return name;
    char16_t last = folder.back();
    if (last == pathSeparator || last == u'/') return folder + name;
    return folder + pathSeparator + name;
}

bool BeginReport(ExplorationReport* report, const CalendarTime& time, const RenderSettings& settings,
                 const std::u16string& parentFolder)
{
    report->runFolder = JoinPath(parentFolder, RunFolderName(time));
    report->savedImageCount = 0;
    report->page = ClosedOutFile();
    // The folders' results are not needed: if they are missing the page cannot be opened,
    // and an existing folder is simply used.
    MakeDirectory(report->runFolder.c_str());
    MakeDirectory(JoinPath(report->runFolder, u"images").c_str());
    std::u16string pagePath = JoinPath(report->runFolder, u"index.html");
    if (!OpenOutFile(&report->page, pagePath.c_str())) return false;
    if (!WriteOutFile(&report->page, pageByteOrderMark, sizeof pageByteOrderMark) ||
        !WritePageText(report, ReportHeadText(time, settings))) {
        AbandonOutFile(&report->page);
        return false;
    }
    return true;
}

std::u16string ReportImagePath(const ExplorationReport& report, int32_t imageNumber)
{
    std::u16string images = JoinPath(report.runFolder, u"images");
    return JoinPath(images, FormatText(16, u"%0.4d.bmp", imageNumber));
}

bool ReportImage(ExplorationReport* report, const ExploreNode& node)
{
    int32_t n = report->savedImageCount;
    std::u16string path = ReportImagePath(*report, n);
    bool saved = SaveBitmap(path.c_str(), &frameBuffer.header);
    WritePageText(report, ReportRowText(n, node));
    ++report->savedImageCount;
    return saved;
}

bool EndReportAfter(ExplorationReport* report, int64_t elapsedMilliseconds)
{
    if (!IsOutFileOpen(&report->page)) return false;
    WritePageText(report, ReportTailText(static_cast<double>(elapsedMilliseconds) / 1000.0));
    // A failed write sticks in the record, so the commit refuses a page with a gap.
    return CommitOutFile(&report->page);
}

bool EndReport(ExplorationReport* report, int64_t startTime)
{
    return EndReportAfter(report, MonotonicMilliseconds() - startTime);
}
