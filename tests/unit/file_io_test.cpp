/*
 * Tests writing a file so that its target changes only at the moment of commit, together with the
 * failure reasons, strict UTF-8 decoding and signal holds that this relies on. An output record
 * starts closed, is opened on a target path, takes writes into a temporary file in the target's
 * folder, and ends by commit, which renames the temporary over the target, or by abandon, which
 * drops it. The fixture gives a test its own folder, and listing that folder afterwards is how
 * leftovers are found. The failure reason, the commit hook and the signal hold are shared by the
 * whole process, so tests set or restore them around their use. POSIX and Windows each have cases
 * of their own for links, permissions, size limits and sharing.
 */
#include "export/file_io.h"
#include "render/text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, because the stream iterator of a failed
// stream already equals the end iterator. An expectation of non-empty content therefore also
// proves that the file exists. Binary mode keeps Windows from translating line ends.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates what was there and reports no error, so the parent folder must already exist. The
// stream closes on return, which puts the bytes in the file before the code under test looks at
// it.
void WriteAll(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Lists one level only, folders included, as UTF-16 so that names compare alike on both platforms.
// Comparing the whole set catches a leftover temporary without knowing how temporaries are named.
// It throws if the folder cannot be listed.
std::set<std::u16string> Names(const fs::path& folder)
{
    std::set<std::u16string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().u16string());
    return names;
}

// A fresh folder per test, removed afterwards.
class FileIoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The clock ticks keep a repeated run of the same test from meeting a folder that an
        // earlier run left behind.
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        folder = fs::temp_directory_path() / (std::string("mb-fileio-") + info->name() + "-" + std::to_string(stamp));
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        // The overloads taking an error code do not throw for file system errors, so a failed
        // cleanup cannot fail the test. Owner rights are added back first, because entries cannot
        // be deleted from a folder that is not writable.
        std::error_code ignored;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(folder, ignored);
    }
    // Joins by path rules and keeps a trailing slash, so "sub/" still names a folder when it
    // reaches the code under test.
    std::u16string In(const std::u16string& name) const { return (folder / fs::path(name)).u16string(); }

    fs::path folder;
};

TEST_F(FileIoTest, CommitWritesEveryPieceAndLeavesOnlyTheTarget)
{
    // 3 MiB and 7 bytes, 3145735 in all, so the data does not end on a power-of-two boundary and a
    // lost remainder would show.
    std::string big(3 * 1024 * 1024 + 7, '\0');
    // The first term repeats every 256 bytes, and the second adds one for each 4096-byte block.
    // Byte 0 is 0, while byte 4096 is 4096 * 31 + 1, which is 1 after the cast. Neighbouring
    // blocks thus differ, and a dropped or swapped one is noticed.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + (i >> 12));
    OutFile file = ClosedOutFile();
    ASSERT_TRUE(OpenOutFile(&file, In(u"out.bin").c_str()));
    EXPECT_TRUE(IsOutFileOpen(&file));
    EXPECT_TRUE(WriteOutFile(&file, "head", 4));
    // An empty write counts as a success and adds nothing between "head" and the large block.
    EXPECT_TRUE(WriteOutFile(&file, "", 0));
    EXPECT_TRUE(WriteOutFile(&file, big.data(), big.size()));
    EXPECT_TRUE(WriteOutFile(&file, "tail", 4));
    ASSERT_TRUE(CommitOutFile(&file));
    EXPECT_FALSE(IsOutFileOpen(&file));
    EXPECT_EQ(ReadAll(folder / "out.bin"), "head" + big + "tail");
    EXPECT_EQ(Names(folder), std::set<std::u16string>{u"out.bin"});
}

TEST_F(FileIoTest, UntilCommitTheTargetKeepsItsOldContentAndTheBytesLiveBesideIt)
{
    WriteAll(folder / "report.html", "old report");
    OutFile file = ClosedOutFile();
    ASSERT_TRUE(OpenOutFile(&file, In(u"report.html").c_str()));
    ASSERT_TRUE(WriteOutFile(&file, "new", 3));
    EXPECT_EQ(ReadAll(folder / "report.html"), "old report");
    std::set<std::u16string> names = Names(folder);
    // The old target and one temporary.
    EXPECT_EQ(names.size(), 2u);
    // The temporary has to share the target's folder: a rename replaces a file in one step only
    // within one file system, and a temporary elsewhere could be on another.
    EXPECT_EQ(fs::path(file.tempPath).parent_path(), fs::path(In(u"report.html")).parent_path());
    EXPECT_NE(fs::path(file.tempPath).filename(), fs::path(u"report.html"));
    ASSERT_TRUE(CommitOutFile(&file));
    EXPECT_EQ(ReadAll(folder / "report.html"), "new");
    EXPECT_EQ(Names(folder), std::set<std::u16string>{u"report.html"});
}

TEST_F(FileIoTest, CommitReplacesALongerFileCompletely)
{
    // If the new bytes were written over the old file in place, 9995 of the 10000 old ones would
    // remain behind "short".
    WriteAll(folder / "a.bmp", std::string(10000, 'x'));
    OutFile file = ClosedOutFile();
    ASSERT_TRUE(OpenOutFile(&file, In(u"a.bmp").c_str()));
    ASSERT_TRUE(WriteOutFile(&file, "short", 5));
    ASSERT_TRUE(CommitOutFile(&file));
    EXPECT_EQ(ReadAll(folder / "a.bmp"), "short");
}

TEST_F(FileIoTest, AbandonKeepsTheOldFileAndRemovesTheTemporary)
{
    WriteAll(folder / "keep.bin", "precious");
    OutFile file = ClosedOutFile();
    ASSERT_TRUE(OpenOutFile(&file, In(u"keep.bin").c_str()));
    ASSERT_TRUE(WriteOutFile(&file, "garbage", 7));
    AbandonOutFile(&file);
    EXPECT_FALSE(IsOutFileOpen(&file));
    EXPECT_EQ(ReadAll(folder / "keep.bin"), "precious");
    EXPECT_EQ(Names(folder), std::set<std::u16string>{u"keep.bin"});

    // The same record can be opened again once it has been abandoned. This target did not exist
    // before, so abandoning must leave no file of that name, not even an empty one.
    ASSERT_TRUE(OpenOutFile(&file, In(u"never.bin").c_str()));
    ASSERT_TRUE(WriteOutFile(&file, "x", 1));
    AbandonOutFile(&file);
    EXPECT_EQ(Names(folder), std::set<std::u16string>{u"keep.bin"});
}

TEST_F(FileIoTest, AClosedRecordRefusesEverything)
{
    OutFile file = ClosedOutFile();
    EXPECT_FALSE(IsOutFileOpen(&file));
    EXPECT_FALSE(WriteOutFile(&file, "x", 1));
    EXPECT_FALSE(CommitOutFile(&file));
    // Abandoning a closed record does nothing, so cleanup code may call it without asking first
    // whether the record is open.
    AbandonOutFile(&file);
    EXPECT_FALSE(IsOutFileOpen(&file));
    EXPECT_FALSE(IsOutFileOpen(nullptr));
    EXPECT_TRUE(Names(folder).empty());
}

TEST_F(FileIoTest, OpenRefusesTargetsThatCannotBeCreatedAndTouchesNothing)
{
    WriteAll(folder / "plain", "a file");
    fs::create_directories(folder / "sub");
    WriteAll(folder / "sub" / "inside", "x");
    // None of these may leave a temporary behind or alter what stands in the way; the listings
    // after the loop check that for both folders.
    const std::u16string cases[] = {
        In(u"missing/out.bin"),   // no such folder
        In(u"plain/out.bin"),     // parent is a file
        In(u"sub"),               // a folder stands at the target
        In(u"sub/"),              // names a folder
        u"",
    };
    for (const std::u16string& path : cases) {
        OutFile file = ClosedOutFile();
        EXPECT_FALSE(OpenOutFile(&file, path.c_str())) << fs::path(path).string();
        EXPECT_FALSE(IsOutFileOpen(&file));
    }
    OutFile file = ClosedOutFile();
    EXPECT_FALSE(OpenOutFile(&file, nullptr));
    EXPECT_EQ(Names(folder), (std::set<std::u16string>{u"plain", u"sub"}));
    EXPECT_EQ(Names(folder / "sub"), std::set<std::u16string>{u"inside"});
    EXPECT_EQ(ReadAll(folder / "plain"), "a file");
}

TEST_F(FileIoTest, CommitFailsWhenAFolderTookTheTargetMeanwhile)
{
    OutFile file = ClosedOutFile();
    ASSERT_TRUE(OpenOutFile(&file, In(u"late").c_str()));
    ASSERT_TRUE(WriteOutFile(&file, "data", 4));
    // The folder appears after the open, so only the rename can discover it. The child makes the
    // folder non-empty and shows afterwards that its content survived.
    fs::create_directories(folder / "late" / "child");
    EXPECT_FALSE(CommitOutFile(&file));
    // A failed commit still ends the record and removes its temporary, so the caller has nothing
    // to abandon.
    EXPECT_FALSE(IsOutFileOpen(&file));
    EXPECT_TRUE(fs::is_directory(folder / "late" / "child"));
    EXPECT_EQ(Names(folder), std::set<std::u16string>{u"late"});
}

TEST_F(FileIoTest, TwoWritersOfOneTargetGetTheirOwnTemporaries)
{
    OutFile first = ClosedOutFile();
    OutFile second = ClosedOutFile();
    ASSERT_TRUE(OpenOutFile(&first, In(u"same.bin").c_str()));
    ASSERT_TRUE(OpenOutFile(&second, In(u"same.bin").c_str()));
    // With a shared temporary, the two writers would mix their bytes, and the first commit would
    // take the file away from the second. With separate ones, the later commit simply wins.
    EXPECT_NE(first.tempPath, second.tempPath);
    ASSERT_TRUE(WriteOutFile(&first, "first", 5));
    ASSERT_TRUE(WriteOutFile(&second, "second", 6));
    ASSERT_TRUE(CommitOutFile(&first));
    EXPECT_EQ(ReadAll(folder / "same.bin"), "first");
    ASSERT_TRUE(CommitOutFile(&second));
    EXPECT_EQ(ReadAll(folder / "same.bin"), "second");
    EXPECT_EQ(Names(folder), std::set<std::u16string>{u"same.bin"});
}

// A commit that keeps its hold returns with the ending signals held, for the caller to record
// the file first; a failed one, or one that releases, leaves nothing held.
TEST_F(FileIoTest, ACommitKeepsTheHoldOnlyWhenAskedAndOnlyOnSuccess)
{
    // A hold left on by an earlier test would make the later checks meaningless, so the test stops
    // here in that case.
    ASSERT_FALSE(EndingSignalsHeld());
    int renames = 0;
    // The hook is a lambda without captures, which can still use a static variable; through this
    // pointer it reaches the local count.
    static int* counter;
    counter = &renames;
    afterCommitRename = [] {
        // The hook runs inside the commit, just after the rename. The hold must already be on
        // there even when the caller did not ask to keep it.
        EXPECT_TRUE(EndingSignalsHeld());
        ++*counter;
    };
    OutFile file = ClosedOutFile();
    ASSERT_TRUE(OpenOutFile(&file, In(u"kept.bin").c_str()));
    ASSERT_TRUE(WriteOutFile(&file, "abc", 3));
    EXPECT_TRUE(CommitOutFile(&file, COMMIT_KEEP_HOLD));
    EXPECT_TRUE(EndingSignalsHeld());
    // One release balances the one hold that the commit handed over.
    ReleaseEndingSignals();
    EXPECT_FALSE(EndingSignalsHeld());

    // Nothing is written before this commit, and it still succeeds.
    ASSERT_TRUE(OpenOutFile(&file, In(u"released.bin").c_str()));
    EXPECT_TRUE(CommitOutFile(&file));
    EXPECT_FALSE(EndingSignalsHeld());

    ASSERT_TRUE(OpenOutFile(&file, In(u"taken.bin").c_str()));
    // A folder at the target makes the rename fail, so the hook does not run and the requested
    // hold is not handed over.
    fs::create_directories(folder / "taken.bin");
    EXPECT_FALSE(CommitOutFile(&file, COMMIT_KEEP_HOLD));
    EXPECT_FALSE(EndingSignalsHeld());
    // Cleared before the test ends, since the hook points at a local variable and would otherwise
    // fire in the commits of later tests.
    afterCommitRename = nullptr;
    // Two of the three commits reached the rename.
    EXPECT_EQ(renames, 2);
}

TEST_F(FileIoTest, JapaneseNamesWorkForFoldersAndFiles)
{
    std::u16string sub = In(u"探索結果");
    ASSERT_TRUE(fs::create_directory(fs::path(sub)));
    // The slash is added by hand, so on Windows the target mixes both kinds of separator.
    std::u16string target = sub + u"/画像0001.bmp";
    OutFile file = ClosedOutFile();
    ASSERT_TRUE(OpenOutFile(&file, target.c_str()));
    ASSERT_TRUE(WriteOutFile(&file, "BM", 2));
    ASSERT_TRUE(CommitOutFile(&file));
    EXPECT_EQ(ReadAll(fs::path(target)), "BM");
    EXPECT_EQ(Names(fs::path(sub)), std::set<std::u16string>{u"画像0001.bmp"});
}

// Each refusal says why, from the system's own error where there is one.
TEST_F(FileIoTest, EveryRefusalKeepsItsReason)
{
    WriteAll(folder / "plain", "a file");
    fs::create_directories(folder / "sub");
    struct Case {
        std::u16string path;
        int32_t kind;
    };
    // The kind depends on what the system reports for the same path, hence the split by platform.
    // The name of 300 letters is over the 255-byte limit that common Linux file systems set for
    // one name.
    const Case cases[] = {
        {In(u"missing/out.bin"), FILE_NO_FOLDER},
        {In(u"sub"), FILE_IS_FOLDER},
        {In(u"sub/"), FILE_IS_FOLDER},
        {u"", FILE_BAD_NAME},
#ifdef _WIN32
        {In(u"plain/out.bin"), FILE_NO_FOLDER},  // Windows says "path not found"
        {In(u"bad|name.bin"), FILE_BAD_NAME},
#else
        {In(u"plain/out.bin"), FILE_NOT_A_FOLDER},
        {In(std::u16string(300, u'n')), FILE_BAD_NAME},
        {In(u"loop/out.bin"), FILE_LINK_LOOP},
#endif
    };
#ifndef _WIN32
    // The link points at itself, so following it never reaches a folder and the system gives up
    // with ELOOP.
    fs::create_symlink(folder / "loop", folder / "loop");
#endif
    for (const Case& c : cases) {
        // Seeded with a kind that no case expects, so a refusal that forgets to record its reason
        // fails the check instead of passing on a value from the previous round.
        lastFileFailure = FileFailure{FILE_OTHER, 12345};
        OutFile file = ClosedOutFile();
        EXPECT_FALSE(OpenOutFile(&file, c.path.c_str()));
        EXPECT_EQ(lastFileFailure.kind, c.kind) << fs::path(c.path).string() << ": " << lastFileFailure.systemCode;
    }

    // A success clears what an earlier failure left.
    OutFile file = ClosedOutFile();
    ASSERT_TRUE(OpenOutFile(&file, In(u"fine.bin").c_str()));
    EXPECT_EQ(lastFileFailure.kind, FILE_OK);
    AbandonOutFile(&file);
}

TEST(FileFailureText, EveryKindHasItsOwnReason)
{
    std::set<std::u16string> texts;
    // Walks the kinds as a run of integers. The system code is the same throughout, so differing
    // texts have to come from the kind.
    for (int32_t kind = FILE_OK; kind <= FILE_OTHER; ++kind) {
        std::u16string text = FileFailureText(FileFailure{kind, 28});
        EXPECT_FALSE(text.empty()) << kind;
        texts.insert(text);
    }
    // The set drops duplicates, so two kinds sharing a text would make it too small. The count
    // assumes that FILE_OK is 0 and that the kinds have no gaps; a new kind belongs before
    // FILE_OTHER to be covered.
    EXPECT_EQ(texts.size(), static_cast<size_t>(FILE_OTHER + 1));
    EXPECT_EQ(FileFailureText(FileFailure{FILE_IS_FOLDER, 21}), u"is a folder");
    EXPECT_EQ(FileFailureText(FileFailure{FILE_DISK_FULL, 28}), u"no space left on the disk");
    EXPECT_EQ(FileFailureText(FileFailure{FILE_LINK_LOOP, 40}), u"too many levels of symbolic links");
    EXPECT_EQ(FileFailureText(FileFailure{FILE_NO_MEMORY, 12}), u"not enough memory");
    // Anything else in the system's own words; a code the system has no text for is named.
    for (int32_t kind : {int32_t(FILE_OTHER), int32_t(9999)}) {
#ifdef _WIN32
        std::u16string moved = FileFailureText(FileFailure{kind, 17});  // ERROR_NOT_SAME_DEVICE
        EXPECT_FALSE(moved.empty());
        EXPECT_EQ(moved.find(u"system error"), std::u16string::npos) << ToUtf8(moved);
        // Windows ends its message texts with a line break, which must be gone before the text is
        // put into a longer line.
        EXPECT_NE(moved.back(), u'\n');
#else
        EXPECT_EQ(FileFailureText(FileFailure{kind, EXDEV}), u"Invalid cross-device link");
#endif
        EXPECT_NE(FileFailureText(FileFailure{kind, 54321}).find(u"54321"), std::u16string::npos);
    }
}

// What a signal handler calls before the process ends: every temporary open now goes, the
// targets and the files committed earlier stay.
TEST_F(FileIoTest, RemovingOpenTemporariesLeavesOnlyCommittedFiles)
{
    WriteAll(folder / "old.bmp", "old");
    // More commits than there are slots: each must give its slot back.
    for (int i = 0; i < 20; ++i) {
        OutFile done = ClosedOutFile();
        ASSERT_TRUE(OpenOutFile(&done, In(u"done.bin").c_str()));
        ASSERT_TRUE(WriteOutFile(&done, "d", 1));
        // Odd rounds commit and even ones abandon, ten of each. The comma expression gives the
        // abandoning branch a value of true for the assertion.
        ASSERT_TRUE(i % 2 ? CommitOutFile(&done) : (AbandonOutFile(&done), true));
    }
    OutFile page = ClosedOutFile();
    OutFile image = ClosedOutFile();
    ASSERT_TRUE(OpenOutFile(&page, In(u"index.html").c_str()));
    ASSERT_TRUE(OpenOutFile(&image, In(u"old.bmp").c_str()));
    ASSERT_TRUE(WriteOutFile(&image, "new", 3));
    // done.bin, old.bmp and two temporaries; index.html does not exist yet, as its record has not
    // been committed.
    EXPECT_EQ(Names(folder).size(), 4u);
    RemoveOpenTemporaryFiles();
#ifdef _WIN32
    // Deleted while open: the names go when the handles close, as they do when a process ends.
    _close(_open_osfhandle(page.handle, 0));
    _close(_open_osfhandle(image.handle, 0));
    // The handles were just closed behind the records' backs. Resetting the records keeps the
    // abandon calls below from closing the same handles a second time.
    page = ClosedOutFile();
    image = ClosedOutFile();
#endif
    EXPECT_EQ(Names(folder), (std::set<std::u16string>{u"done.bin", u"old.bmp"}));
    EXPECT_EQ(ReadAll(folder / "old.bmp"), "old");
    EXPECT_EQ(ReadAll(folder / "done.bin"), "d");
    // The records are still open; closing them afterwards is harmless.
    AbandonOutFile(&page);
    AbandonOutFile(&image);
    EXPECT_EQ(Names(folder), (std::set<std::u16string>{u"done.bin", u"old.bmp"}));
}

TEST(DecodeUtf8Strict, TakesUtf8AndGivesBackTheSameBytes)
{
    struct Case {
        const char* bytes;
        std::u16string text;
    };
    // The rows sit on the edges of each encoded length. In the three-byte row, ED 9F BF is U+D7FF,
    // the last value before the surrogates, and EE 80 80 is U+E000, the first after them. The
    // four-byte row becomes surrogate pairs in UTF-16.
    const Case cases[] = {
        {"", u""},
        {"plain/name.bmp", u"plain/name.bmp"},
        {"caf\xC3\xA9.bmp", u"caf\u00E9.bmp"},
        {"\xE7\x94\xBB\xE5\x83\x8F.bmp", u"\u753B\u50CF.bmp"},
        {"\x7F\xC2\x80\xDF\xBF", u"\u007F\u0080\u07FF"},          // the ends of one and two bytes
        {"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", u"\u0800\uD7FF\uE000\uFFFF"},
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", u"\U00010000\U0010FFFF"},
        {"\xEF\xBF\xBD", u"\uFFFD"},                                  // a real replacement character
    };
    for (const Case& c : cases) {
        // Old content shows that the result is replaced and not appended to, which matters most
        // for the empty input.
        std::u16string text = u"stale";
        ASSERT_TRUE(DecodeUtf8Strict(c.bytes, &text)) << c.bytes;
        EXPECT_EQ(text, c.text) << c.bytes;
        EXPECT_EQ(ToUtf8(text), c.bytes);
    }
}

TEST(DecodeUtf8Strict, RefusesEveryOtherByteSequence)
{
    // Overlong forms would give one character several spellings: C0 AF carries the bits of 2F,
    // which is "/". Some literals are split because a hex escape runs on through further hex
    // digits, so a "b" or "a" directly after it would be read as part of the byte. The last entry
    // needs an explicit length to get past its NUL.
    const std::string cases[] = {
        "caf\xE9.bmp",               // Latin-1
        "sub\xC0\xAFy.bmp",          // overlong "/"
        "cut\xC0\x80tail",           // overlong NUL
        "\xC1\xBF",                  // overlong two bytes
        "\xE0\x9F\xBF",             // overlong three bytes
        "\xF0\x8F\xBF\xBF",        // overlong four bytes
        "\xED\xA0\x80",             // high surrogate
        "\xED\xBF\xBF",             // low surrogate
        "\xED\xA0\xBD\xED\xB8\x80",  // a surrogate pair written as two characters
        "\xF4\x90\x80\x80",        // beyond U+10FFFF
        "\xF5\x80\x80\x80",
        "\xF8\x88\x80\x80\x80",   // five bytes
        "\xFE", "\xFF",
        "\x80", "a\xBF" "b",          // a continuation byte alone
        "\xC3", "\xE7\x94", "\xF0\x90\x80",  // cut short at the end
        "\xC3(", "\xE7\x94" "a",      // cut short by another character
        std::string("a\0b", 3),      // NUL inside
    };
    for (const std::string& bytes : cases) {
        std::u16string text = u"kept";
        EXPECT_FALSE(DecodeUtf8Strict(bytes, &text)) << testing::PrintToString(bytes);
        // A refusal leaves the caller's string as it was, with no partly decoded text.
        EXPECT_EQ(text, u"kept");
    }
}

#ifndef _WIN32
// Writes beyond the file-size limit fail with EFBIG, for root too: a clean way to get a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default SIGXFSZ ends the process. Ignoring it lets the write return with an error
        // instead.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        struct rlimit limited = previous;
        // Only the soft limit is lowered. A process without privileges cannot raise its hard limit
        // again, so the destructor could not undo that.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // The limit holds for the whole process, including other files written meanwhile, so keep the
    // object in a narrow scope. The limit goes back before the signal's handler does, so there is
    // no moment when a long write could end the process.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    struct rlimit previous;
    void (*previousHandler)(int);
};

TEST_F(FileIoTest, AFailedWriteSticksAndTheCommitKeepsTheOldFile)
{
    WriteAll(folder / "full.bin", "old");
    OutFile file = ClosedOutFile();
    ASSERT_TRUE(OpenOutFile(&file, In(u"full.bin").c_str()));
    std::string block(4096, 'z');
    {
        // The block of 4096 bytes does not fit into 1000, so part of it may reach the temporary
        // before the failure.
        FileSizeLimit limit(1000);
        EXPECT_FALSE(WriteOutFile(&file, block.data(), block.size()));
    }
    EXPECT_TRUE(file.writeFailed);
    // The limit is gone by now and the system would take this byte. It is refused because the
    // record remembers the failure; otherwise a file with a hole in its content could be
    // committed.
    EXPECT_FALSE(WriteOutFile(&file, "x", 1));
    EXPECT_FALSE(CommitOutFile(&file));
    EXPECT_EQ(ReadAll(folder / "full.bin"), "old");
    EXPECT_EQ(Names(folder), std::set<std::u16string>{u"full.bin"});
}

// A signal raised while the hold is on waits for its end; holds nest.
TEST(SignalHold, ASignalWaitsUntilTheLastRelease)
{
    static volatile sig_atomic_t arrived;
    // The static outlives a run, so it is reset in case the test is repeated in one process.
    arrived = 0;
    struct sigaction counting = {}, previous;
    counting.sa_handler = [](int) { arrived = arrived + 1; };
    sigemptyset(&counting.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR2, &counting, &previous), 0);
    HoldEndingSignals();
    // With two holds on, the first release below must not let the signal through; only the second
    // does.
    HoldEndingSignals();
    raise(SIGUSR2);
    EXPECT_EQ(arrived, 0);
    ReleaseEndingSignals();
    EXPECT_EQ(arrived, 0);
    ReleaseEndingSignals();
    // The waiting signal has been handled by the time the last release returns.
    EXPECT_EQ(arrived, 1);
    raise(SIGUSR2);
    // With no hold left, the signal is handled at once.
    EXPECT_EQ(arrived, 2);
    sigaction(SIGUSR2, &previous, nullptr);
}

TEST_F(FileIoTest, AReplacedFileKeepsItsPermissions)
{
    WriteAll(folder / "mode.bin", "old");
    // The commit puts a new file in the old one's place, so the mode has to be carried over
    // deliberately or the replacement would have that of the temporary.
    ASSERT_EQ(chmod((folder / "mode.bin").c_str(), 0640), 0);
    OutFile file = ClosedOutFile();
    ASSERT_TRUE(OpenOutFile(&file, In(u"mode.bin").c_str()));
    ASSERT_TRUE(WriteOutFile(&file, "new", 3));
    ASSERT_TRUE(CommitOutFile(&file));
    struct stat info;
    ASSERT_EQ(stat((folder / "mode.bin").c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions along with the set-id and sticky
    // bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(FileIoTest, ALinkedTargetIsReplacedThroughTheLink)
{
    fs::create_directories(folder / "real");
    WriteAll(folder / "real" / "frame.bmp", "old");
    fs::create_symlink(folder / "real" / "frame.bmp", folder / "link.bmp");
    OutFile file = ClosedOutFile();
    ASSERT_TRUE(OpenOutFile(&file, In(u"link.bmp").c_str()));
    ASSERT_TRUE(WriteOutFile(&file, "new", 3));
    ASSERT_TRUE(CommitOutFile(&file));
    // A rename onto link.bmp itself would put a plain file where the link was and leave frame.bmp
    // old. The link must be resolved first, so that the real file is the one replaced.
    EXPECT_TRUE(fs::is_symlink(folder / "link.bmp"));
    EXPECT_EQ(ReadAll(folder / "real" / "frame.bmp"), "new");
    EXPECT_EQ(Names(folder / "real"), std::set<std::u16string>{u"frame.bmp"});
}

TEST_F(FileIoTest, SpecialFilesAreNeverReplaced)
{
    // A rename would quietly swap the pipe for a plain file, and opening it for writing could
    // block for lack of a reader, so the refusal has to come before either.
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    OutFile file = ClosedOutFile();
    EXPECT_FALSE(OpenOutFile(&file, In(u"pipe").c_str()));
    EXPECT_EQ(fs::status(folder / "pipe").type(), fs::file_type::fifo);
    EXPECT_EQ(Names(folder), std::set<std::u16string>{u"pipe"});
}

TEST_F(FileIoTest, ReadOnlyTargetsAndFoldersRefuseWhenPermissionsApply)
{
    if (geteuid() == 0) GTEST_SKIP() << "root writes regardless of permissions";
    WriteAll(folder / "locked.bin", "old");
    ASSERT_EQ(chmod((folder / "locked.bin").c_str(), 0444), 0);
    OutFile file = ClosedOutFile();
    EXPECT_FALSE(OpenOutFile(&file, In(u"locked.bin").c_str()));
    EXPECT_EQ(ReadAll(folder / "locked.bin"), "old");

    fs::create_directories(folder / "ro");
    // Creating a file needs write permission on its folder. The empty folder can still be cleaned
    // up, as deleting it needs that permission only on its parent.
    ASSERT_EQ(chmod((folder / "ro").c_str(), 0555), 0);
    EXPECT_FALSE(OpenOutFile(&file, In(u"ro/out.bin").c_str()));
    EXPECT_TRUE(Names(folder / "ro").empty());
}

TEST_F(FileIoTest, SystemReasonsOfWritesAndSpecialFiles)
{
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    OutFile file = ClosedOutFile();
    EXPECT_FALSE(OpenOutFile(&file, In(u"pipe").c_str()));
    EXPECT_EQ(lastFileFailure.kind, FILE_NOT_REGULAR);

    ASSERT_TRUE(OpenOutFile(&file, In(u"limited.bin").c_str()));
    {
        // Half of the 8192 bytes fit, so the failure comes in the middle of the data.
        FileSizeLimit limit(4096);
        std::string block(8192, 'x');
        EXPECT_FALSE(WriteOutFile(&file, block.data(), block.size()));
    }
    EXPECT_EQ(lastFileFailure.kind, FILE_TOO_LARGE);
    EXPECT_EQ(lastFileFailure.systemCode, EFBIG);
    EXPECT_FALSE(CommitOutFile(&file));
    // The commit reports why the earlier write failed, so a caller that looks only at the commit
    // still learns the real cause.
    EXPECT_EQ(lastFileFailure.kind, FILE_TOO_LARGE);
    EXPECT_EQ(Names(folder), std::set<std::u16string>{u"pipe"});
}

// A link to a name that is not UTF-8 cannot be held as text without becoming another name:
// refused, and neither that file nor a look-alike is written.
TEST_F(FileIoTest, ALinkToANameThatIsNotUtf8IsRefused)
{
    // The lone byte E9 is a letter in Latin-1 but starts an unfinished sequence in UTF-8. The path
    // is built as bytes, since such a name cannot pass through UTF-16 unchanged.
    std::string odd = (folder / "caf").string() + "\xE9.bmp";
    WriteAll(odd, "old");
    ASSERT_EQ(symlink(odd.c_str(), (folder / "link.bmp").c_str()), 0);
    OutFile file = ClosedOutFile();
    EXPECT_FALSE(OpenOutFile(&file, In(u"link.bmp").c_str()));
    EXPECT_EQ(lastFileFailure.kind, FILE_BAD_NAME);
    EXPECT_EQ(ReadAll(odd), "old");
    // Counted instead of listed by Names, which would have to convert the odd name to UTF-16. The
    // two entries are that file and the link.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}
#else
TEST_F(FileIoTest, AFileHeldOpenWithoutSharingIsNotReplaced)
{
    WriteAll(folder / "held.bmp", "old");
    int fd = -1;
    // _SH_DENYRW refuses other opens for reading or writing for as long as the descriptor is open.
    ASSERT_EQ(_wsopen_s(&fd, (folder / "held.bmp").c_str(), _O_RDONLY | _O_BINARY, _SH_DENYRW, 0), 0);
    OutFile file = ClosedOutFile();
    bool opened = OpenOutFile(&file, In(u"held.bmp").c_str());
    bool committed = false;
    if (opened) {
        WriteOutFile(&file, "new", 3);
        committed = CommitOutFile(&file);
    }
    // Closed before the checks, because ReadAll could not open the file while sharing is denied
    // and would return an empty string.
    _close(fd);
    EXPECT_FALSE(opened);
    EXPECT_FALSE(committed);
    EXPECT_EQ(ReadAll(folder / "held.bmp"), "old");
    EXPECT_EQ(Names(folder), std::set<std::u16string>{u"held.bmp"});
}

TEST_F(FileIoTest, AReadOnlyFileIsNotReplaced)
{
    WriteAll(folder / "readonly.bmp", "old");
    ASSERT_EQ(_wchmod((folder / "readonly.bmp").c_str(), _S_IREAD), 0);
    OutFile file = ClosedOutFile();
    EXPECT_FALSE(OpenOutFile(&file, In(u"readonly.bmp").c_str()));
    EXPECT_EQ(ReadAll(folder / "readonly.bmp"), "old");
    // Made writable again so that the read-only attribute cannot get in the way of removing the
    // folder.
    _wchmod((folder / "readonly.bmp").c_str(), _S_IREAD | _S_IWRITE);
}
#endif

}  // namespace

#ifndef _WIN32
// A file written in a held folder goes with the folder when it is moved mid-write: committed,
// abandoned or removed as a signal would, nothing temporary stays in the moved folder. (Windows
// refuses to move a folder that is held, so there the case cannot arise.)
TEST_F(FileIoTest, AFolderMovedMidWriteKeepsItsFileAndNoTemporary)
{
    enum Ending { COMMIT, ABANDON, SIGNAL };
    for (Ending ending : {COMMIT, ABANDON, SIGNAL}) {
        SCOPED_TRACE(ending);
        const fs::path before = folder / "run";
        const fs::path after = folder / "moved";
        fs::create_directories(before);
        HeldFolder held{-1, before.u16string()};
        // The descriptor stands for the folder itself and not for its path, so it still leads
        // there after the rename below.
        held.handle = open(before.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_NE(held.handle, -1);
        OutFile file = ClosedOutFile();
        ASSERT_TRUE(OpenOutFileIn(&file, held, u"0000.bmp"));
        ASSERT_TRUE(WriteOutFile(&file, "head", 4));
        // From here on the old path leads nowhere. An ending that used the path to find the
        // temporary would miss it.
        fs::rename(before, after);
        ASSERT_TRUE(WriteOutFile(&file, "tail", 4));
        if (ending == COMMIT) {
            ASSERT_TRUE(CommitOutFile(&file));
            EXPECT_EQ(ReadAll(after / "0000.bmp"), "headtail");
            EXPECT_EQ(Names(after), (std::set<std::u16string>{u"0000.bmp"}));
        } else {
            if (ending == ABANDON) {
                AbandonOutFile(&file);
            } else {
                RemoveOpenTemporaryFiles();
                EXPECT_TRUE(Names(after).empty());
                // Removing the temporaries deletes their names but leaves the record open, so it
                // still has to be closed.
                AbandonOutFile(&file);
            }
            EXPECT_TRUE(Names(after).empty());
        }
        // No ending may bring the folder back under its old name.
        EXPECT_FALSE(fs::exists(before));
        // The test opened this descriptor and closes it itself, once the record that worked
        // through it has ended.
        close(static_cast<int>(held.handle));
        // The next round renames onto the same name, which fails if a folder with files in it is
        // still there, as it would be after the commit round.
        fs::remove_all(after);
    }
}
#endif
