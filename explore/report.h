#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "explore/explore_node.h"
#include "explore/run_files.h"
#include "export/file_io.h"
#include "render/frame_buffer.h"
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

// The calendar time of a moment given in seconds since 1970, converted to local time.
CalendarTime LocalTimeAt(int64_t secondsSince1970);

// "image" and the start time, e.g. image20260302090503; a suffix of 2 or more follows it with
// a hyphen (image20260302090503-2), for a run that finds the plain name taken.
std::u16string RunFolderName(const CalendarTime& time, int32_t suffix = 0);
// Names a run tries in one parent: the plain one, then the suffixes 2 up to this.
constexpr int32_t runFolderNameLimit = 1000;

// The page in pieces, with "\n" line ends: the head (settings and the table's head row), one
// row per saved image, and the tail with the running time in seconds. The title shows the
// start time, and the folder's suffix after it as the folder name has it.
std::u16string ReportHeadText(const CalendarTime& time, const RenderSettings& settings, int32_t suffix = 0);
std::u16string ReportRowText(int32_t imageNumber, const ExploreNode& node, const DeepPoint* anchor = nullptr);
// The row of a frame whose image could not be saved: its view and colours, and in place of
// the thumbnail and the file's name the words that it was not saved.
std::u16string ReportUnsavedRowText(const ExploreNode& node, const DeepPoint* anchor = nullptr);
std::u16string ReportTailText(double seconds);

// UTF-16LE bytes of page text, each line feed written as carriage return and line feed.
std::vector<uint8_t> EncodePageBytes(const std::u16string& text);
// The byte-order mark that opens the page.
extern const uint8_t pageByteOrderMark[2];

// One run's report: its folder, the number of the next image and the page being written.
// The page is written in place: after every step the file holds a whole page, the closing
// part (with the running time so far) following the newest row, so a run that ends in any
// way leaves a page that lists every row written until then. A write that fails part way is
// undone: the closing part that stood there is put back and the file cut after it.
struct ExplorationReport {
    std::u16string runFolder;   // path of the run's folder, as files are made in it
    int32_t folderSuffix;       // 0, or the suffix of the folder's name
    int32_t savedImageCount;    // number of the next image; a failed save uses its number up
    int32_t writtenImageCount;  // images that were saved and are listed
    int64_t startTime;          // MonotonicMilliseconds at the start of the run
    HeldFolder folder;          // the run's folder and its images folder, held for the run
    HeldFolder images;
    PageFile page;
    uint64_t tailOffset;        // where the closing part starts, and the next row will go
    std::vector<uint8_t> tail;  // the closing part on disk at tailOffset
    bool pageBroken;            // a failed write could not be undone: the page is not whole
    FileFailure pageFailure;    // why a write of the page failed last; FILE_OK while none did
    FileFailure imageFailure;   // why the last image that failed could not be saved
    FileFailure startFailure;   // why BeginReport could not start the run
};

// Creates the run's folder (in parentFolder, or the current directory when empty) under the
// first of its names that nothing has taken yet, and its images folder, and puts index.html
// in it, written whole (head and closing lines) before it takes its name. Returns false, with
// nothing open and nothing of the run left on disk, when no folder or page can be made;
// startFailure says why. No signal the tool can catch ends the process half way.
bool BeginReport(ExplorationReport* report, const CalendarTime& time, const RenderSettings& settings,
                 const std::u16string& parentFolder, int64_t startTime);

// Path of image number n of the run: <runFolder>/images/<n, at least four digits>.bmp.
std::u16string ReportImagePath(const ExplorationReport& report, int32_t imageNumber);

struct ReportImageResult {
    bool saved;       // the image file was made (imageFailure says why not)
    bool listed;      // its row is on the page (pageFailure says why not)
    bool strayImage;  // saved but not listed, and it could not be removed again
};

// Saves the frame as the next image and adds its row. An image that cannot be saved
// gets the row that says so, and uses its number up. When the page cannot take the row, the
// page is put back to end at the row before and the image is removed again, so the page never
// lists an image that is not there nor leaves one unlisted. No signal the tool can catch ends
// the process between the image's rename and its row.
// anchor: a deep run's node's, whose row then ends with the full-precision cells; null otherwise.
ReportImageResult ReportImage(ExplorationReport* report, const ExploreNode& node, const FrameBuffer& frame,
                              const DeepPoint* anchor = nullptr);

// Whether index.html in the run's folder is still the page the run writes, and images the
// folder its images go to, the one the page's links name (neither removed, moved away nor
// replaced by another program).
bool ReportPageInPlace(const ExplorationReport& report);
bool ReportImagesInPlace(const ExplorationReport& report);
// Whether runFolder still names the run's folder (neither it nor a folder above it was moved).
bool ReportFolderAtItsPath(const ExplorationReport& report);

// Writes the closing part with the time since startTime, closes the page and lets the folders
// go. Returns false when the page is not whole (a failed write could not be undone), is no
// longer in its folder, or could not be closed.
bool EndReport(ExplorationReport* report, int64_t startTime);
// The same with the running time given in milliseconds.
bool EndReportAfter(ExplorationReport* report, int64_t elapsedMilliseconds);
