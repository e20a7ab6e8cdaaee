#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "explore/explore_node.h"
#include "export/file_io.h"
#include "render/render_settings.h"

// Local date and time as the calendar shows it: month 1..12, day 1..31, hour 0..23.
struct CalendarTime {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
};

// The current calendar time converted to local time.
CalendarTime CurrentLocalTime();

// "image" and the start time, e.g. image20260302090503.
std::u16string RunFolderName(const CalendarTime& time);

// The page in pieces, with "\n" line ends: the head (settings and the table's head row), one
// row per saved image, and the tail with the running time in seconds.
std::u16string ReportHeadText(const CalendarTime& time, const RenderSettings& settings);
std::u16string ReportRowText(int32_t imageNumber, const ExploreNode& node);
std::u16string ReportTailText(double seconds);

// UTF-16LE bytes of page text, each line feed written as carriage return and line feed.
std::vector<uint8_t> EncodePageBytes(const std::u16string& text);
// The byte-order mark that opens the page.
extern const uint8_t pageByteOrderMark[2];

// One run's report: its folder, the number of the next image and the page being written.
struct ExplorationReport {
    std::u16string runFolder;  // path of the run's folder, as files are made in it
    int32_t savedImageCount;
    OutFile page;
};

// Creates the run's folder (in parentFolder, or the current directory when empty) and its
// images folder, opens index.html and writes the page up to the table's head row. A folder
// that already exists is used as it is. Returns false, with nothing open, when the page cannot
// be opened; the folders may then exist.
bool BeginReport(ExplorationReport* report, const CalendarTime& time, const RenderSettings& settings,
                 const std::u16string& parentFolder);

// Path of image number n of the run: <runFolder>/images/<n, at least four digits>.bmp.
std::u16string ReportImagePath(const ExplorationReport& report, int32_t imageNumber);

// Saves the frame buffer as the next image and adds its row; the row is written and the number
// used up even when the image cannot be saved. Returns whether the image was saved.
bool ReportImage(ExplorationReport* report, const ExploreNode& node);

// Writes the tail with the time since startTime (MonotonicMilliseconds) and closes the page.
// Returns false when the page could not be written completely; it is then not left behind.
bool EndReport(ExplorationReport* report, int64_t startTime);
// The same with the running time given in milliseconds.
bool EndReportAfter(ExplorationReport* report, int64_t elapsedMilliseconds);
