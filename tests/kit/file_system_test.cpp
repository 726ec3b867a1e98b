/*
 * Exercises kit::FileSystem: atomic writes, exclusive copies, fresh hidden names, error kinds,
 * folders, offset reads and writes, regular-only opens and parent paths. Fault tests install a
 * FaultyFileSystem through a ScopedFileSystem, so calls through FileSystem::current() meet the
 * injected failures while the results on disk are checked through FileSystem::real(). Each test
 * works in its own TempFolder, and several check that the folder holds exactly the expected names,
 * so nothing temporary is left beside a file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "kit/foundation/file_system.h"
#include "kit/foundation/property_list.h"
#include "kit/temp_folder.h"
#include "kit/testing/faulty_file_system.h"

namespace {

using kit::FileSystem;
using kit::testing::FaultyFileSystem;
using kit::testing::ScopedFileSystem;

// Returns only the permission bits, dropping the file-type bits: a regular file with st_mode
// 0100600 gives 0600.
unsigned modeOf(const std::string& path)
{
    // Zero-initialised so that a failed stat, already reported by the expectation, yields mode 0
    // rather than garbage.
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// Turns a Result of any type into a Status, so that cases with different result types fit one
// table.
template<typename T>
kit::Status statusOf(const kit::Result<T>& result)
{
    return result ? kit::Status() : kit::Status(result.error());
}

// Lists through the real file system; on failure it records the error and returns an empty list,
// so the comparison that follows fails as well.
std::vector<std::string> namesIn(const std::string& folder)
{
    auto names = FileSystem::real().list(folder);
    EXPECT_TRUE(names) << names.error().message;
    return names ? names.value() : std::vector<std::string> {};
}

TEST(FileSystem, AtomicWriteReplacesTheFileWithExactlyTheModeAskedFor)
{
    TempFolder folder;
    auto& fs = FileSystem::current();
    auto path = folder.file("settings.plist");
    ASSERT_TRUE(fs.writeFileAtomically(path, "first"));
    // Without a mode argument the file gets 0600.
    EXPECT_EQ(modeOf(path), 0600u);
    ::umask(077); // the umask must not decide the mode either way
    ASSERT_TRUE(fs.writeFileAtomically(path, std::string(100'000, 'x'), 0644));
    ::umask(022);
    // Under umask 077, 0644 would have become 0600 had the umask applied.
    EXPECT_EQ(modeOf(path), 0644u);
    EXPECT_EQ(fs.readFile(path).value(), std::string(100'000, 'x'));
    // A single name shows that no temporary file is left beside the replaced one.
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string> { "settings.plist" });
}

// The promise of an atomic write: whatever fails, the reader sees the old file whole (or no
// file), and nothing half-written is left beside it.
TEST(FileSystem, AFailedWriteLeavesTheOldFileWholeAndNothingBesideIt)
{
    // failNthWrite and spaceLeft are set only when present, failRename always; kind is the error
    // the write must report.
    struct Case {
        const char* name;
        std::optional<int> failNthWrite;
        std::optional<std::uint64_t> spaceLeft;
        bool failRename;
        kit::ErrorKind kind;
    };
    const Case cases[] = {
        { "the first write fails half-way", 1, std::nullopt, false, kit::ErrorKind::Io },
        { "the disk is full", std::nullopt, 0, false, kit::ErrorKind::NoSpace },
        { "the disk fills up half-way", std::nullopt, 3000, false, kit::ErrorKind::NoSpace },
        { "the rename fails", std::nullopt, std::nullopt, true, kit::ErrorKind::NoSpace },
    };
    // At 8000 bytes, the replacement outlasts the 3000 bytes of space in the half-way case, so
    // that write stops part way.
    const std::string replacement(8000, 'n');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each fault is tried both over an existing file and where none exists.
        for (bool hadFile : { true, false }) {
            SCOPED_TRACE(hadFile ? "over an old file" : "no file before");
            TempFolder folder;
            auto path = folder.file("data.bin");
            if (hadFile) {
                ASSERT_TRUE(FileSystem::real().writeFileAtomically(path, "old contents"));
            }

            auto faulty = std::make_shared<FaultyFileSystem>();
            ScopedFileSystem installed(faulty);
            if (c.failNthWrite)
                faulty->failNthWrite(*c.failNthWrite);
            // Called even with nullopt, so every case sets the space limit explicitly.
            faulty->setSpaceLeft(c.spaceLeft);
            faulty->failRenames(c.failRename);

            // Goes through current(), which is the faulty file system while installed is in scope.
            auto written = FileSystem::current().writeFileAtomically(path, replacement);
            ASSERT_FALSE(written);
            EXPECT_EQ(written.error().kind, c.kind) << written.error().message;
            if (hadFile) {
                EXPECT_EQ(FileSystem::real().readFile(path).value(), "old contents");
                EXPECT_EQ(namesIn(folder.path()), std::vector<std::string> { "data.bin" });
            } else {
                // With no file before, a failed write must not leave even an empty file.
                EXPECT_TRUE(FileSystem::real().readFile(path).error().isNotFound());
                EXPECT_TRUE(namesIn(folder.path()).empty());
            }
        }
    }
}

// A copy too large for one piece is whole; a copy that fails half-way is removed; a source that
// is a symbolic link is not followed; an existing file is never replaced.
TEST(FileSystem, ACopyMakesANewFileWholeOrNotAtAll)
{
    TempFolder folder;
    // Over 2 MiB, so the copy cannot happen in one piece; the byte pattern changes every 4096
    // bytes (i = 0 gives 0, i = 4096 gives 28673, stored as 1), so a misplaced or repeated block
    // would not compare equal.
    std::string content(2 * 1024 * 1024 + 12345, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 + i / 4096);
    auto source = folder.file("source.bin");
    auto path = folder.file("copy.bin");
    ASSERT_TRUE(FileSystem::real().writeFileAtomically(source, content));

    {
        auto faulty = std::make_shared<FaultyFileSystem>();
        ScopedFileSystem installed(faulty);
        // One byte more than 1 MiB is less than the source, so the copy runs out of space after
        // writing part of it.
        faulty->setSpaceLeft(1024 * 1024 + 1);
        auto copied = FileSystem::current().copyFile(source, path);
        ASSERT_FALSE(copied);
        EXPECT_TRUE(copied.error().isNoSpace());
        // Only the source remains, so the partial copy was removed.
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string> { "source.bin" });
    }
    // installed has gone out of scope, so current() no longer injects faults here.
    ASSERT_TRUE(FileSystem::current().copyFile(source, path));
    EXPECT_TRUE(FileSystem::real().readFile(path).value() == content);
    EXPECT_EQ(modeOf(path), 0600u);

    auto link = folder.file("link.bin");
    ASSERT_EQ(::symlink(source.c_str(), link.c_str()), 0);
    // The source is a symbolic link to a good file, yet the copy is refused.
    EXPECT_FALSE(FileSystem::current().copyFile(link, folder.file("through-link.bin")));
    EXPECT_FALSE(FileSystem::real().exists(folder.file("through-link.bin")));

    ASSERT_TRUE(FileSystem::real().writeFileAtomically(path, "old contents"));
    // copy.bin already exists, so the copy must fail with AlreadyExists and leave the old contents
    // in place.
    auto refused = FileSystem::current().copyFile(source, path);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().isAlreadyExists());
    EXPECT_EQ(FileSystem::real().readFile(path).value(), "old contents");
}

// Any file whose own name fits can be written atomically, up to the longest name the system
// takes, over an older file or as a new one, by the file system and by the property-list writer;
// nothing is left beside it.
TEST(FileSystem, AFileWhoseNameNearlyFillsTheLimitIsWrittenAtomically)
{
    // 83 characters of three bytes each give 249 bytes; with ".txt" the name is 253 bytes.
    std::string cjk;
    for (int i = 0; i < 83; ++i)
        cjk += "\u6587"; // three bytes each: 249 in all
    struct Case {
        const char* name;
        std::string fileName;
    };
    // 246 plus ".txt" is 250 bytes; 251 plus ".txt" is 255, the usual NAME_MAX on Linux.
    const Case cases[] = {
        { "250 bytes", std::string(246, 'n') + ".txt" },
        { "the longest name", std::string(251, 'n') + ".txt" },
        { "a long name in CJK characters", cjk + ".txt" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool hadFile : { false, true }) {
            SCOPED_TRACE(hadFile ? "over an older file" : "a new file");
            TempFolder folder;
            auto path = folder.file(c.fileName);
            if (hadFile) {
                // Creates an empty file, so the second pass writes over an existing one.
                std::FILE* older = std::fopen(path.c_str(), "w");
                ASSERT_NE(older, nullptr);
                std::fclose(older);
            }
            ASSERT_TRUE(FileSystem::current().writeFileAtomically(path, "the note's text"));
            EXPECT_EQ(FileSystem::current().readFile(path).value(), "the note's text");
            // The property-list writer must handle the same long name over the file just written.
            ASSERT_TRUE(kit::PropertyList::writeFile(path, kit::Dict { { "k", "v" } }).ok());
            EXPECT_EQ(kit::PropertyList::readFile(path).value(), kit::Value(kit::Dict { { "k", "v" } }));
            // Neither writer leaves a temporary beside the long name.
            EXPECT_EQ(namesIn(folder.path()), std::vector<std::string> { c.fileName });
        }
    }
}

// A fresh name is hidden, of one length, and random; only that exact form is recognised as one.
TEST(FileSystem, FreshHiddenNamesHaveOneFormThatIsRecognised)
{
    // Two draws with the same folder and tag must still differ.
    auto first = kit::freshHiddenPath("/a/b", "partial");
    auto second = kit::freshHiddenPath("/a/b", "partial");
    EXPECT_NE(first, second);
    for (const auto& path : { first, second }) {
        EXPECT_EQ(kit::parentPath(path), "/a/b");
        // Drops the five characters of "/a/b/".
        auto name = path.substr(5);
        // A dot, the tag, a dash and 20 hex digits: 29 characters for "partial".
        EXPECT_EQ(name.size(), std::string(".partial-").size() + 20) << name;
        EXPECT_TRUE(kit::isFreshHiddenName(name, "partial")) << name;
        EXPECT_FALSE(kit::isFreshHiddenName(name, "tmp")) << name;
    }
    // With an empty folder the path is the bare name, with no leading slash: 5 plus 20 characters.
    EXPECT_EQ(kit::freshHiddenPath("", "tmp").size(), std::string(".tmp-").size() + 20);
    const char* others[] = {
        "partial-0123456789abcdef0123",    // not hidden
        ".partial-0123456789abcdef012",     // one digit short
        ".partial-0123456789abcdef01234",   // one digit more
        ".partial-0123456789ABCDEF0123",    // capitals
        ".partial-0123456789abcdef012g",    // not a hex digit
        ".partial_0123456789abcdef0123",    // another separator
        ".partial-0123456789abcdef0123.tmp" // an earlier form's suffix
    };
    // The one accepted form: exactly 20 lowercase hex digits after the dot, the tag and a dash.
    EXPECT_TRUE(kit::isFreshHiddenName(".partial-0123456789abcdef0123", "partial"));
    for (const char* name : others)
        EXPECT_FALSE(kit::isFreshHiddenName(name, "partial")) << name;
}

// Names come from the system's random source, not from a generator a process carries: two
// processes forked from one draw names that have nothing in common.
TEST(FileSystem, FreshHiddenNamesOfForkedProcessesShareNothing)
{
    (void)kit::freshHiddenPath("", "tmp"); // whatever state the drawing keeps exists before the fork
    constexpr int kNames = 4;
    // One list of names per forked child.
    std::vector<std::string> drawn[2];
    for (auto& names : drawn) {
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child draws its names, sends them down the pipe and leaves with _exit, which skips
        // the test framework's exit handlers in the copied process.
        if (child == 0) {
            ::close(pipeEnds[0]);
            std::string all;
            for (int i = 0; i < kNames; ++i)
                all += kit::freshHiddenPath("", "tmp");
            // A single write of the concatenated names; exit status 1 marks a short write.
            ssize_t written = ::write(pipeEnds[1], all.data(), all.size());
            ::_exit(written == ssize_t(all.size()) ? 0 : 1);
        }
        ::close(pipeEnds[1]);
        std::string all;
        char buffer[256];
        // Reads until end of file, which comes only once the child has exited and the parent has
        // closed its own write end.
        for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            all.append(buffer, std::size_t(got));
        ::close(pipeEnds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // Each name is ".tmp-" followed by kFreshNameDigits digits.
        const std::size_t size = std::string(".tmp-").size() + kit::kFreshNameDigits;
        // The names arrive with no separator, so they are split by this fixed length.
        ASSERT_EQ(all.size(), kNames * size);
        for (int i = 0; i < kNames; ++i)
            names.push_back(all.substr(std::size_t(i) * size, size));
    }
    // Any run of four digits in the same place of every name alike would be chance at 1 in 2^64.
    for (std::size_t at = 5; at + 4 <= drawn[0][0].size(); ++at) {
        // Counts how many of the four name pairs agree on the four digits starting at at.
        int alike = 0;
        for (int i = 0; i < kNames; ++i)
            alike += drawn[0][std::size_t(i)].compare(at, 4, drawn[1][std::size_t(i)], at, 4) == 0 ? 1 : 0;
        // Fails only when all four pairs agree at the same place.
        EXPECT_LT(alike, kNames) << "digits " << at << " to " << at + 3 << " of each name are the same in both processes";
    }
}

// Shows that a fault set with failNthWrite fires once, counting writes from the call.
TEST(FileSystem, TheNthWriteFailsOnceAndCountsFromNow)
{
    TempFolder folder;
    auto faulty = std::make_shared<FaultyFileSystem>();
    ScopedFileSystem installed(faulty);
    auto& fs = FileSystem::current();
    ASSERT_TRUE(fs.writeFileAtomically(folder.file("a"), "1"));
    // The write of "a" came before this call, so "b" is write 1 and "c" is write 2, the one that
    // fails.
    faulty->failNthWrite(2);
    EXPECT_TRUE(fs.writeFileAtomically(folder.file("b"), "2"));
    EXPECT_FALSE(fs.writeFileAtomically(folder.file("c"), "3"));
    // The fault fired once, so the next write succeeds again.
    EXPECT_TRUE(fs.writeFileAtomically(folder.file("d"), "4"));
    // The count covers all four writes, including the one made before the fault was set.
    EXPECT_EQ(faulty->writeCount(), 4);
    // The failed write of "c" leaves nothing behind.
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string> { "a", "b", "d" }));
}

TEST(FileSystem, AnAtomicWriteOverASymbolicLinkReplacesTheLinkNotItsTarget)
{
    TempFolder folder;
    TempFolder elsewhere;
    auto outside = elsewhere.file("kept");
    ASSERT_TRUE(FileSystem::real().writeFileAtomically(outside, "outside"));
    auto link = folder.file("config.plist");
    ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
    // The link's own name is replaced by a new file.
    ASSERT_TRUE(FileSystem::current().writeFileAtomically(link, "new"));
    // The link's target in the other folder is untouched.
    EXPECT_EQ(FileSystem::real().readFile(outside).value(), "outside");
    EXPECT_EQ(FileSystem::real().readFile(link).value(), "new");
    // The entry at the link's path is no longer a symbolic link.
    EXPECT_FALSE(FileSystem::real().status(link, false).value().isSymbolicLink());
}

TEST(FileSystem, ErrorsSayWhatKindOfFailureItWas)
{
    TempFolder folder;
    auto& fs = FileSystem::current();
    ASSERT_TRUE(fs.writeFileAtomically(folder.file("file"), "x"));
    struct Case {
        const char* name;
        kit::Status status;
        kit::ErrorKind kind;
    };
    // Forced exclusive, so opening a file that already exists must fail.
    kit::OpenOptions exclusive = kit::OpenOptions::forWriting();
    exclusive.exclusive = true;
    // Each status is computed when the table is built, before the loop checks it.
    const Case cases[] = {
        { "read a missing file", statusOf(fs.readFile(folder.file("none"))), kit::ErrorKind::NotFound },
        { "remove a missing file", fs.remove(folder.file("none")), kit::ErrorKind::NotFound },
        { "rename a missing file", fs.rename(folder.file("none"), folder.file("other")), kit::ErrorKind::NotFound },
        { "list a missing folder", statusOf(fs.list(folder.file("none"))), kit::ErrorKind::NotFound },
        { "create an existing file exclusively", statusOf(fs.open(folder.file("file"), exclusive)), kit::ErrorKind::AlreadyExists },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.status);
        EXPECT_EQ(c.status.error().kind, c.kind) << c.status.error().message;
    }
    // A path through a regular file cannot become a folder.
    EXPECT_FALSE(fs.createDirectories(folder.file("file/below"), 0700));
    EXPECT_FALSE(fs.readFile(folder.path())); // a folder is not a file
}

TEST(FileSystem, FoldersAreMadeListedAndRemovedWhole)
{
    TempFolder folder;
    auto& fs = FileSystem::current();
    auto deep = folder.file("a/b/c");
    ASSERT_TRUE(fs.createDirectories(deep, 0700));
    // Making folders that already exist succeeds.
    ASSERT_TRUE(fs.createDirectories(deep, 0700)); // already there
    EXPECT_TRUE(fs.isDirectory(deep));
    // The deepest folder gets the mode that was asked for.
    EXPECT_EQ(modeOf(deep), 0700u);
    ASSERT_TRUE(fs.writeFileAtomically(folder.file("a/b/z"), "z"));
    ASSERT_TRUE(fs.writeFileAtomically(folder.file("a/b/c/y"), "y"));
    EXPECT_EQ(namesIn(folder.file("a/b")), (std::vector<std::string> { "c", "z" }));
    EXPECT_TRUE(fs.isRegularFile(folder.file("a/b/z")));
    EXPECT_FALSE(fs.isRegularFile(deep));
    // A plain remove refuses a folder that still has entries.
    EXPECT_FALSE(fs.remove(folder.file("a/b"))); // not empty
    ASSERT_TRUE(fs.removeAll(folder.file("a")));
    EXPECT_FALSE(fs.exists(folder.file("a")));
    // removeAll succeeds when there is nothing to remove.
    EXPECT_TRUE(fs.removeAll(folder.file("a"))); // nothing there is success
}

TEST(FileSystem, OpenFilesReadAndWriteAtOffsets)
{
    TempFolder folder;
    auto& fs = FileSystem::current();
    auto file = fs.open(folder.file("blocks"), kit::OpenOptions::forWriting());
    ASSERT_TRUE(file) << file.error().message;
    // Writing at offset 4 of an empty file makes it 8 bytes long; the head write then fills bytes
    // 0 to 3, giving "headtail".
    ASSERT_TRUE(file.value()->writeAt(4, "tail"));
    ASSERT_TRUE(file.value()->writeAt(0, "head"));
    EXPECT_EQ(file.value()->size().value(), 8u);
    // Bytes 2 to 5 of "headtail".
    EXPECT_EQ(file.value()->readAt(2, 4).value(), "adta");
    // Only two bytes exist from offset 6, so the read returns them rather than failing.
    EXPECT_EQ(file.value()->readAt(6, 100).value(), "il");
    // Cuts "headtail" down to "hea".
    ASSERT_TRUE(file.value()->truncate(3));
    ASSERT_TRUE(file.value()->close());
    EXPECT_EQ(fs.readFile(folder.file("blocks")).value(), "hea");
}

// Only a plain file opens where one is asked for: a named pipe, a socket or a folder at the name
// fails at once, whichever way it is opened, instead of waiting for the pipe's other end (an
// ordinary open for writing would wait for good); a plain file opens and blocks as any file.
TEST(FileSystem, ARegularOnlyOpenRefusesAnythingButAPlainFileWithoutWaiting)
{
    TempFolder folder;
    auto& fs = FileSystem::current();
    const auto pipe = folder.file("pipe");
    // A named pipe with no reader or writer; an ordinary open of it would wait for the other end.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_TRUE(fs.createDirectories(folder.file("folder"), 0700));
    struct Case {
        const char* name;
        std::string path;
        bool read;
        bool write;
    };
    const Case cases[] = {
        { "a pipe, for writing", pipe, false, true },
        { "a pipe, for reading", pipe, true, false },
        { "a pipe, for both", pipe, true, true },
        { "a folder, for reading", folder.file("folder"), true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::OpenOptions options;
        options.read = c.read;
        options.write = c.write;
        // Every case asks for a regular file only, whatever the read and write flags.
        options.regularOnly = true;
        EXPECT_FALSE(fs.open(c.path, options));
    }
    const int flags[] = { O_RDONLY, O_WRONLY, O_RDWR };
    // The lower-level openRegularFile refuses the pipe under each access mode.
    for (int flag : flags)
        EXPECT_FALSE(kit::openRegularFile(pipe, flag | O_CLOEXEC)) << flag;

    const auto plain = folder.file("plain");
    ASSERT_TRUE(fs.writeFileAtomically(plain, "bytes"));
    auto opened = kit::openRegularFile(plain, O_RDWR | O_CLOEXEC);
    ASSERT_TRUE(opened) << opened.error().message;
    // The descriptor it returns is not left non-blocking.
    EXPECT_EQ(::fcntl(opened.value().get(), F_GETFL) & O_NONBLOCK, 0);
    kit::OpenOptions options = kit::OpenOptions::forWriting();
    // create is false, so the file must already exist to be opened.
    options.create = false;
    options.regularOnly = true;
    auto file = fs.open(plain, options);
    ASSERT_TRUE(file) << file.error().message;
    // Offset 5 is just past "bytes", so this write appends.
    EXPECT_TRUE(file.value()->writeAt(5, "!"));
    EXPECT_EQ(fs.readFile(plain).value(), "bytes!");
}

TEST(FileSystem, ParentPaths)
{
    struct Case {
        const char* path;
        const char* parent;
    };
    // A trailing slash is ignored, repeated slashes count as one, the root is its own parent, and
    // a bare name or an empty path has an empty parent.
    const Case cases[] = {
        { "/a/b/c.db", "/a/b" }, { "/a/b/", "/a" }, { "/c", "/" }, { "c", "" }, { "a//b", "a" }, { "/", "/" }, { "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(kit::parentPath(c.path), c.parent);
    }
}

}
