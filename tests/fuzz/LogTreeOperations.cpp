/*
 * Carries out random operations on a small tree of log files, with each choice drawn from the
 * caller's Chooser, so the numbers decide what happens. A call to apply picks one operation, which
 * changes files below the root, adds what a watcher would tell to the caller's TreeChanges and
 * returns a sentence saying what was done. The operations take their file from logPath and their
 * content from line. They share m_unfinished, the missing ends of lines that appendPartial cut:
 * completeLine uses them up, and operations that replace or build on a file's last line drop its
 * entry. The clock and history span moved by moveClock decide both the times in new lines and the
 * start that from gives the reader.
 */
#include "LogTreeOperations.h"

#include "core/TextFormat.h"
#include "core/UsageCalculator.h"
#include "core/UsageHistory.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace gaugewell {
namespace fs = std::filesystem;

namespace {

// Three folders by four names make twelve paths, few enough that operations often meet in the same
// file.
constexpr std::array projects{"p0", "p1", "p2"};
constexpr std::array names{"s0.jsonl", "s1.jsonl", "s2.jsonl", "s3.jsonl"};
// Text of every width in UTF-8, and escapes.
constexpr std::array textPieces{"a", "Z", " ", "\u00e9", "\u20ac", "\U0001F600", "\\\"", "\\u00e9", "\\n", "7"};
// Not UTF-8: a lone continuation, overlong forms, a surrogate, past U+10FFFF, bytes that never occur, C1 in Latin-1.
constexpr std::array invalidBytes{"\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                  "\xF5", "\xFF",     "\x85"};
// The last model is also that of the limit message in line, so an ordinary keyed reply can carry
// it too.
constexpr std::array models{"claude-opus-4-7", "claude-sonnet-4-6", "claude-haiku-4-5", "<synthetic>"};

// A missing file reads as empty, so callers handle both cases with one test.
std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Looks at the link itself, so a link whose target is gone still counts as there.
bool isThere(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

void writeAt(const fs::path& file, std::size_t offset, const std::string& bytes)
{
    // Without O_TRUNC or O_CREAT the file keeps its inode and its other bytes, and a missing file
    // is not made. The length stays too, as long as the bytes end within the file.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)!::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    ::close(fd);
}

// The modification time a program puts back after changing a file; the change time it cannot.
void setModified(const fs::path& file, const timespec& modified)
{
    // The first entry is the access time, which UTIME_OMIT leaves as it is.
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

std::vector<fs::path> filesBelow(const fs::path& directory)
{
    std::vector<fs::path> files;
    std::error_code error;
    // An error ends the walk and keeps the files found so far. is_regular_file follows links,
    // hence the second test.
    for (fs::recursive_directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error) && !it->is_symlink(error))
            files.push_back(it->path());
    }
    // Directory order is unspecified; sorting lets the same number pick the same file again.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

// The outside folder lies next to the logs under one root, so a file moved there leaves the
// scanned tree by a plain rename.
LogTreeOperations::LogTreeOperations(fs::path root, TimePoint now, Options options)
    : m_logs(root / "projects"), m_outside(root / "outside"), m_now(now), m_options(options)
{
    fs::create_directories(m_logs);
    fs::create_directories(m_outside);
}

TimePoint LogTreeOperations::from() const
{
    // With the history open the earlier of the two starts counts, since one read has to serve both
    // the window and the history.
    const TimePoint window = m_now - windowLength;
    return m_historyDays > 0 ? std::min(window, UsageHistory::readStart(m_now, m_historyDays)) : window;
}

// The file need not exist; each operation copes with a missing one in its own way.
fs::path LogTreeOperations::logPath(const Chooser& choose) const
{
    return m_logs / projects[choose(projects.size())] / names[choose(names.size())];
}

// Gives one JSON object without a line feed; callers add the ending, or leave it off on purpose.
std::string LogTreeOperations::line(const Chooser& choose) const
{
    // By default some in the window, some out, some ahead of it.
    const auto span = static_cast<std::uint32_t>((m_options.oldest - m_options.youngest).count());
    // A negative youngest puts lines ahead of the clock: with -60 seconds and choices of 10 and
    // 500, the time is 49.5 seconds after m_now.
    const TimePoint at =
        m_now - m_options.youngest - std::chrono::seconds(choose(span)) - std::chrono::milliseconds(choose(1000));
    std::string text;
    // One line in eight gets 400 to 799 pieces, the others 0 to 39.
    const std::uint32_t pieces = choose(8) == 0 ? 400 + choose(400) : choose(40);
    for (std::uint32_t piece = 0; piece < pieces; ++piece)
        text += textPieces[choose(textPieces.size())];
    const std::string stamp = "\"timestamp\":\"" + formatISO8601(at) + "\"";
    // Choices 4 to 7 reach the default, so half of the lines are keyed replies. The text needs no
    // escaping here because its pieces are already escaped.
    switch (choose(8)) {
    case 0:
        return "{\"type\":\"user\"," + stamp + ",\"message\":{\"role\":\"user\",\"content\":\"" + text + "\"}}";
    case 1:
        return "{\"type\":\"summary\",\"summary\":\"" + text + "\"}";
    case 3: // the service's limit message, which counts whatever its time
        return "{\"type\":\"assistant\"," + stamp +
               ",\"message\":{\"role\":\"assistant\",\"model\":\"<synthetic>\",\"usage\":{\"output_tokens\":0},"
               "\"content\":[{\"type\":\"text\",\"text\":\"You've hit your session limit \u00b7 resets " +
               std::to_string(1 + choose(12)) +
               "pm (Europe/Berlin)\"}]},\"isApiErrorMessage\":true,"
               "\"error\":\"rate_limit\"}";
    case 2: // a reply without a key stands for itself
        return "{\"type\":\"assistant\"," + stamp +
               ",\"message\":{\"role\":\"assistant\",\"usage\":{\"output_tokens\":" + std::to_string(choose(5000)) +
               "}},\"text\":\"" + text + "\"}";
    default: {
        // Keys from a small pool, so that lines of one reply meet within a file and across files.
        const std::string model =
            choose(6) == 0 ? "" : "\"model\":\"" + std::string(models[choose(models.size())]) + "\",";
        // Four request ids by twelve message ids make 48 pairs. Time, model and counts are drawn
        // anew for each line, so two lines with the same pair can disagree.
        return "{\"type\":\"assistant\"," + stamp + ",\"requestId\":\"req_" + std::to_string(choose(4)) +
               "\",\"cwd\":\"/work/" + projects[choose(projects.size())] + "\",\"message\":{\"id\":\"msg_" +
               std::to_string(choose(12)) + "\",\"role\":\"assistant\"," + model +
               "\"usage\":{\"input_tokens\":" + std::to_string(choose(100000)) +
               ",\"output_tokens\":" + std::to_string(choose(20000)) +
               ",\"cache_read_input_tokens\":" + std::to_string(choose(500000)) + "}},\"text\":\"" + text + "\"}";
    }
    }
}

// Leaves m_unfinished alone: the caller knows whether the bytes complete a cut line or spoil it.
void LogTreeOperations::append(const fs::path& file, const std::string& bytes, TreeChanges& reported)
{
    std::error_code error;
    // Has to be asked before the open, because O_CREAT makes the file.
    const bool isNew = !isThere(file);
    fs::create_directories(file.parent_path(), error);
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    (void)!::write(fd, bytes.data(), bytes.size());
    ::close(fd);
    // A new file may bring a new folder with it and is reported as everything; one that was there
    // is named by its path relative to the logs folder.
    if (isNew)
        reported.add(TreeChanges::everything());
    else
        reported.addFile(file.lexically_relative(m_logs));
}

// Whole lines get three choices in twelve, the other operations one each. Changes are added to
// what reported already holds, and moveClock gets no reported because it touches no file.
std::string LogTreeOperations::apply(const Chooser& choose, TreeChanges& reported)
{
    switch (choose(12)) {
    case 0:
    case 1:
    case 2:
        return appendLines(choose, reported);
    case 3:
        return appendPartial(choose, reported);
    case 4:
        return completeLine(choose, reported);
    case 5:
        return appendInvalid(choose, reported);
    case 6:
        return rewriteInPlace(choose, reported);
    case 7:
        return truncate(choose, reported);
    case 8:
        return moveAround(choose, reported);
    case 9:
        return link(choose, reported);
    case 10:
        return moveClock(choose);
    default: {
        const fs::path file = logPath(choose);
        switch (choose(3)) {
        case 0:
            // An entry in m_unfinished stays, so completeLine may later add the rest of a cut line
            // after these line feeds, apart from its first part.
            append(file, "\n\n", reported);
            return "empty lines to " + file.string();
        case 1: {
            // A file with one line and no line feed, or none at all: written anew.
            const bool isNew = !isThere(file);
            std::error_code error;
            fs::create_directories(file.parent_path(), error);
            // Opening with trunc keeps the inode of an existing file while its whole contents
            // change, and the new size may be smaller or larger.
            std::ofstream(file, std::ios::binary | std::ios::trunc) << (choose(2) ? line(choose) : "");
            // The cut line went with the old contents, so its rest has nothing left to complete.
            m_unfinished.erase(file);
            if (isNew)
                reported.add(TreeChanges::everything());
            else
                reported.addFile(file.lexically_relative(m_logs));
            return "one line without a line feed, or nothing, as " + file.string();
        }
        default:
            // The carriage return stays in the line when it is split at the line feed; JSON allows
            // it there as white space.
            append(file, line(choose) + "\r\n", reported);
            return "a CR LF line to " + file.string();
        }
    }
    }
}

// Also the fallback of operations that find no file or byte they can work on.
std::string LogTreeOperations::appendLines(const Chooser& choose, TreeChanges& reported)
{
    const fs::path file = logPath(choose);
    std::string bytes;
    const std::uint32_t count = 1 + choose(3);
    for (std::uint32_t each = 0; each < count; ++each)
        bytes += line(choose) + "\n";
    // If the last line was cut, the first new line is joined to it, and the kept rest would no
    // longer fit.
    m_unfinished.erase(file);
    append(file, bytes, reported);
    return std::to_string(count) + " lines to " + file.string();
}

std::string LogTreeOperations::appendPartial(const Chooser& choose, TreeChanges& reported)
{
    const fs::path file = logPath(choose);
    // The line feed is part of what gets cut. A line of 100 bytes with its feed is cut at 0 to 99,
    // so the rest has at least one byte.
    const std::string whole = line(choose) + "\n";
    // Anywhere, inside a character too.
    const std::size_t cut = choose(static_cast<std::uint32_t>(whole.size()));
    append(file, whole.substr(0, cut), reported);
    // Replaces an older rest for this file; that earlier cut line then runs into this one and
    // stays broken.
    m_unfinished[file] = whole.substr(cut);
    return "the first " + std::to_string(cut) + " bytes of a line to " + file.string();
}

std::string LogTreeOperations::completeLine(const Chooser& choose, TreeChanges& reported)
{
    if (m_unfinished.empty())
        return appendPartial(choose, reported);
    auto unfinished = std::next(m_unfinished.begin(), choose(static_cast<std::uint32_t>(m_unfinished.size())));
    // Copied, because the entry may be erased below while the path is still needed for the
    // description.
    const fs::path file = unfinished->first;
    std::string rest = unfinished->second;
    // At once or in two steps.
    const std::size_t cut = choose(2) ? rest.size() : 1 + choose(static_cast<std::uint32_t>(rest.size()));
    // The iterator stays valid across this call, as append does not change m_unfinished. The cut
    // is at least 1, so each call makes progress: a rest of 5 bytes gets 1 to 5 of them.
    append(file, rest.substr(0, cut), reported);
    if (cut >= rest.size())
        m_unfinished.erase(unfinished);
    else
        unfinished->second = rest.substr(cut);
    return std::to_string(cut) + " more bytes of the line under way in " + file.string();
}

std::string LogTreeOperations::appendInvalid(const Chooser& choose, TreeChanges& reported)
{
    const fs::path file = logPath(choose);
    const std::string bad = invalidBytes[choose(invalidBytes.size())];
    // In a line of its own, or in the last line, which has no line feed yet.
    const bool isEnded = choose(2);
    m_unfinished.erase(file);
    // Without an ending the string stays open, and whatever is appended next becomes part of the
    // same bad line.
    append(file, "{\"type\":\"user\",\"text\":\"" + bad + (isEnded ? "\"}\n" : ""), reported);
    return "bytes that are not UTF-8 to " + file.string() + (isEnded ? "" : " in its last line");
}

std::string LogTreeOperations::rewriteInPlace(const Chooser& choose, TreeChanges& reported)
{
    const fs::path file = logPath(choose);
    const std::string was = contents(file);
    struct stat before
    {
    };
    // An empty file has no byte to replace, and choose needs a limit above zero.
    if (was.empty() || ::stat(file.c_str(), &before) != 0)
        return appendLines(choose, reported);
    // Anywhere: the first bytes, the middle, those just before the last line feed, the last line.
    std::size_t at = choose(static_cast<std::uint32_t>(was.size()));
    std::string by;
    switch (choose(3)) {
    case 0: { // another count: the nearest digit from there
        const auto digit = was.find_first_of("0123456789", at);
        if (digit == std::string::npos)
            return appendLines(choose, reported);
        // Adding 1 to 9 modulo 10 gives a different digit each time: 7 with a choice of 4 becomes
        // 12 % 10, which is 2. The length of the number stays the same.
        at = digit;
        by = std::string(1, static_cast<char>('0' + (was[at] - '0' + 1 + choose(9)) % 10));
        break;
    }
    // This byte makes the file invalid UTF-8 without changing its size.
    case 1:
        by = "\xFF";
        break;
    // May hit any byte: over a line feed it joins two lines, over a brace or quote it can break
    // the JSON, and over another q it changes nothing.
    default:
        by = "q";
        break;
    }
    // The write comes first, since it sets the modification time itself. Size, inode and
    // modification time then look as before, and only the change time and the contents can tell.
    writeAt(file, at, by);
    setModified(file, before.st_mtim);
    reported.addFile(file.lexically_relative(m_logs));
    return "byte " + std::to_string(at) + " of " + file.string() + " rewritten, its time put back";
}

std::string LogTreeOperations::truncate(const Chooser& choose, TreeChanges& reported)
{
    const fs::path file = logPath(choose);
    const std::string was = contents(file);
    if (was.empty())
        return appendLines(choose, reported);
    std::size_t size = 0;
    // Kind 0 empties the file, 1 and 3 cut it at any byte, and 2 keeps its whole lines: of "ab", a
    // line feed and "cd" 3 bytes remain. With no line feed, kind 2 empties it too.
    const std::uint32_t kind = choose(4);
    if (kind == 1 || kind == 3)
        size = choose(static_cast<std::uint32_t>(was.size()));
    else if (kind == 2) // just after its last line feed, where a read resumes
        size = was.find_last_of('\n') == std::string::npos ? 0 : was.find_last_of('\n') + 1;
    (void)!::truncate(file.c_str(), static_cast<off_t>(size));
    m_unfinished.erase(file);
    reported.addFile(file.lexically_relative(m_logs));
    if (kind != 3)
        return file.string() + " truncated to " + std::to_string(size);
    // Then grown past its old size before anyone looked.
    std::string more;
    // Goes on until the file is strictly longer than before: cut from 50 bytes to 10, it gets at
    // least 41 more. A size check alone would take this for a plain append.
    while (size + more.size() <= was.size())
        more += line(choose) + "\n";
    append(file, more, reported);
    return file.string() + " truncated to " + std::to_string(size) + " and grown past its old size";
}

std::string LogTreeOperations::moveAround(const Chooser& choose, TreeChanges& reported)
{
    std::error_code error;
    const fs::path from = logPath(choose);
    const fs::path to = logPath(choose);
    // Reported before anything is tried, so a rename or removal that fails is reported too.
    reported.add(TreeChanges::everything());
    // Needed wherever a path loses or changes its contents. After a failed rename it merely leaves
    // a cut line that completeLine will not finish.
    const auto forget = [&](const fs::path& file) { m_unfinished.erase(file); };
    switch (choose(6)) {
    case 5: // the whole logs folder, made again by the next write
        // The outside folder is kept, so files moved there earlier can still come back.
        fs::remove_all(m_logs, error);
        m_unfinished.clear();
        return "removed the logs folder";
    case 0: // within the tree, over another file if one is there
        fs::create_directories(to.parent_path(), error);
        fs::rename(from, to, error);
        forget(from);
        forget(to);
        return "renamed " + from.string() + " to " + to.string();
    case 1: {
        // A number drawn twice replaces the file moved out earlier under that name.
        const fs::path away = m_outside / (std::to_string(choose(1000)) + ".jsonl");
        fs::rename(from, away, error);
        forget(from);
        return "moved " + from.string() + " out of the tree";
    }
    case 2: {
        const auto away = filesBelow(m_outside);
        if (away.empty())
            return "nothing to move back";
        const fs::path back = away[choose(static_cast<std::uint32_t>(away.size()))];
        fs::create_directories(to.parent_path(), error);
        // The file keeps its inode and modification time, so it can come back under another name
        // looking old.
        fs::rename(back, to, error);
        forget(to);
        return "moved " + back.string() + " back in as " + to.string();
    }
    case 3:
        fs::remove(from, error);
        forget(from);
        return "deleted " + from.string();
    default: {
        // Its inode is likely given to the new file at once.
        fs::remove(from, error);
        forget(from);
        std::string bytes;
        for (std::uint32_t count = 1 + choose(3); count > 0; --count)
            bytes += line(choose) + "\n";
        append(from, bytes, reported);
        return "deleted and made again " + from.string();
    }
    }
}

// Failed links and copies are ignored, as when the source is missing or the target name is taken.
std::string LogTreeOperations::link(const Chooser& choose, TreeChanges& reported)
{
    std::error_code error;
    const fs::path from = logPath(choose);
    const fs::path to = logPath(choose);
    reported.add(TreeChanges::everything());
    switch (choose(4)) {
    case 0:
        fs::create_directories(to.parent_path(), error);
        // From here on a write through one name changes what the other reads, while append reports
        // just the name it was given.
        fs::create_hard_link(from, to, error);
        return "hard link " + to.string() + " to " + from.string();
    case 1: {
        const fs::path linked = m_logs / "linked";
        // The old link has to go first, or making the new one would fail. Half of the time it is
        // not made again, which takes the linked project away.
        fs::remove(linked, error);
        if (choose(2))
            fs::create_directory_symlink(m_logs / projects[choose(projects.size())], linked, error);
        return "project link changed";
    }
    default: {
        // A forked session: a copy of another log, grown on its own. Its keyed lines count once.
        if (!isThere(from) || isThere(to))
            return appendLines(choose, reported);
        // A cut last line is copied as it is, but m_unfinished gets no entry for the copy, so a
        // line added below is joined to it.
        fs::create_directories(to.parent_path(), error);
        fs::copy_file(from, to, error);
        if (choose(2))
            append(to, line(choose) + "\n", reported);
        return "copied " + from.string() + " to " + to.string();
    }
    }
}

// Time moves forward by 1 to 120 minutes, which lets replies drop out of the window with no file
// changed.
std::string LogTreeOperations::moveClock(const Chooser& choose)
{
    if (!m_options.movesClock)
        return "the clock stays";
    if (choose(3) == 0) {
        // Switches between no history and two days of it. Opening it can move the start of reading
        // back, so lines passed over before may count again.
        m_historyDays = m_historyDays > 0 ? 0 : 2;
        return m_historyDays > 0 ? "history opened" : "history closed";
    }
    const auto minutes = std::chrono::minutes(1 + choose(120));
    m_now += minutes;
    return "clock on by " + std::to_string(minutes.count()) + " minutes";
}

} // namespace gaugewell
