/*
 * Checks that launch at login, kept as a desktop entry in the autostart directory, is written,
 * read back, masked and removed correctly. A test places files through a TemporaryXdgHome, calls
 * registerItem, unregisterItem or isEnabled on an XdgAutostartLoginItem, and then looks at the
 * files left behind. The written entry is judged in two independent ways: execArguments decodes
 * the Exec line back into arguments, and validateDesktopFile runs an external validator over the
 * file. Where a test loops over cases with entry files of their own, it makes a new home per
 * round, because a leftover entry would change the next result.
 */
#include "platform/linux/XdgAutostartLoginItem.h"

#include "support/TemporaryXdgHome.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace gaugewell;
using gaugewell::test::readTextFile;
using gaugewell::test::TemporaryXdgHome;
using gaugewell::test::writeTextFile;

namespace {

const QString installedPath = QStringLiteral("/opt/Gaugewell/bin/gaugewell");

// Has neither a Hidden key nor a switch key, so it counts as enabled. The closing newline matters:
// test cases append further key lines or a whole group directly to it.
const QByteArray plainEntry = "[Desktop Entry]\nType=Application\nName=Gaugewell\nExec=/usr/bin/gaugewell\n";

// The reading side of the Desktop Entry rules, written from the rules rather than from the writer:
// string escapes of the file format first, then the quoting of Exec arguments, then `%%`.
std::optional<std::vector<std::string>> execArguments(const QByteArray& entry)
{
    // If several lines start with Exec=, the last one is kept. Without such a line the text stays
    // empty and the result is an empty argument list, not nullopt; either one differs from the
    // single argument the tests expect.
    QString raw;
    const QList<QByteArray> lines = entry.split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("Exec="))
            raw = QString::fromUtf8(line.mid(5));
    }
    // First pass, undoing the escapes of the file format. It must run before the quotes are looked
    // at, because a backslash inside a quoted argument is escaped twice: four backslashes in the
    // file become two here, and the quoting pass turns those two into one.
    QString value;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != u'\\') {
            value += raw[i];
            continue;
        }
        // Moves on to the character after the backslash. A backslash that ends the line has
        // nothing to escape, so the entry is rejected; the check also keeps the switch below from
        // reading past the end.
        if (++i == raw.size())
            return std::nullopt;
        switch (raw[i].unicode()) {
        case u's':
            value += u' ';
            break;
        case u'n':
            value += u'\n';
            break;
        case u't':
            value += u'\t';
            break;
        case u'r':
            value += u'\r';
            break;
        case u'\\':
            value += u'\\';
            break;
        default:
            return std::nullopt;
        }
    }

    // Characters that may not stand in an argument without quotes. The percent sign is missing on
    // purpose, since it is legal unquoted and is dealt with in the last pass.
    const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#`");
    std::vector<std::string> arguments;
    qsizetype i = 0;
    // Second pass, splitting the value into arguments. Spaces between arguments are skipped, so a
    // run of several spaces yields no empty arguments.
    while (i < value.size()) {
        if (value[i] == u' ') {
            ++i;
            continue;
        }
        QString argument;
        if (value[i] == u'"') {
            // Starts after the opening quote and stops on the closing one. Inside, a space is
            // ordinary text, which is how a path with spaces stays one argument.
            for (++i; i < value.size() && value[i] != u'"'; ++i) {
                if (value[i] == u'\\') {
                    // Within quotes a backslash may only come before a double quote, a backtick, a
                    // dollar sign or another backslash. Anything else, or the end of the text,
                    // makes the entry malformed.
                    if (++i == value.size() || !QStringLiteral("\"`$\\").contains(value[i]))
                        return std::nullopt;
                }
                argument += value[i];
            }
            // Reaching the end here means the closing quote was never found.
            if (i == value.size())
                return std::nullopt;
            // Steps over the closing quote. Text that follows without a space begins a new
            // argument, so a path that was quoted only in part comes back as two arguments and
            // fails the comparison.
            ++i;
        } else {
            for (; i < value.size() && value[i] != u' '; ++i) {
                if (reserved.contains(value[i]))
                    return std::nullopt;
                argument += value[i];
            }
        }
        // Third pass, on text already freed of its quotes. For example `100%% sure` becomes `100%
        // sure`, while `%f` gives nullopt, because a launcher would put something else in its
        // place.
        QString expanded;
        for (qsizetype j = 0; j < argument.size(); ++j) {
            if (argument[j] == u'%') {
                // Anything but `%%` is a field code the launcher would replace.
                if (++j == argument.size() || argument[j] != u'%')
                    return std::nullopt;
            }
            // After a doubled percent sign j stands on the second one, so exactly one is added.
            expanded += argument[j];
        }
        arguments.push_back(expanded.toStdString());
    }
    return arguments;
}

// "ok" or the error description, so that a failure prints readable text.
std::string outcome(const std::optional<QString>& error)
{
    return error ? error->toStdString() : std::string("ok");
}

// An exit code of -1 stands for a validator that is not installed, did not finish or crashed.
// Since the tests compare with 0, each of these fails the test, and output then says what is known
// about it.
struct ValidationResult
{
    int exitCode = -1;
    QString output;
};

// Checks the file with the external tool, searched for in the executable path. A missing tool is a
// failure with a readable reason, not a skipped check.
ValidationResult validateDesktopFile(const QString& path)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        return {-1, QStringLiteral("desktop-file-validate not found (Debian package desktop-file-utils)")};
    QProcess process;
    // Puts errors and normal output into one stream, so the single readAll below returns
    // everything the tool printed.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(validator, {path});
    // Also false when the process could not be started, not only after the 60 seconds have passed.
    if (!process.waitForFinished(60'000))
        return {-1, QStringLiteral("desktop-file-validate did not finish")};
    // The exit code has a meaning only after a normal exit; after a crash -1 is returned instead,
    // so a stray 0 cannot pass for success.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

class XdgAutostartLoginItemTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // usable temporary home.
    void SetUp() override { ASSERT_TRUE(m_xdg.isValid()); }

    TemporaryXdgHome m_xdg;
};

TEST_F(XdgAutostartLoginItemTest, RegisterWritesAValidEntryThatStartsThisProgram)
{
    XdgAutostartLoginItem item(installedPath);
    // Not even the configuration directory exists yet, so registerItem has to create the whole
    // path to the entry by itself.
    ASSERT_FALSE(QDir(m_xdg.configHome()).exists());

    EXPECT_EQ(outcome(item.registerItem()), "ok");

    const QByteArray entry = readTextFile(m_xdg.autostartEntryPath());
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n")) << entry.constData();
    for (const char* line :
         {"Type=Application", "Name=Gaugewell", "Icon=gaugewell", "Terminal=false", "X-GNOME-Autostart-enabled=true"})
        EXPECT_TRUE(entry.split('\n').contains(line)) << line;
    EXPECT_TRUE(entry.contains("\nComment="));
    EXPECT_FALSE(entry.contains("Hidden"));
    EXPECT_EQ(execArguments(entry), std::vector{installedPath.toStdString()});
    const ValidationResult validation = validateDesktopFile(m_xdg.autostartEntryPath());
    EXPECT_EQ(validation.exitCode, 0) << validation.output.toStdString();
    // Stricter than the exit code: the tool can print remarks about a file and still exit with 0,
    // and the normal entry should draw none.
    EXPECT_TRUE(validation.output.isEmpty()) << validation.output.toStdString();
    EXPECT_TRUE(item.isEnabled());
}

TEST_F(XdgAutostartLoginItemTest, ExecKeepsAnAwkwardPathAsOneLiteralArgument)
{
    // Each path aims at one or more layers of the encoding: spaces and tabs, quotes, shell
    // characters, percent signs and backslashes. The one that ends in a backslash matters because,
    // left bare, that backslash would escape the closing quote. A single backslash in a path needs
    // four in the file, which execArguments reduces to two and then to one.
    const QString paths[] = {
        QStringLiteral("/opt/Gauge well/bin/gaugewell"),
        QStringLiteral("/home/o'neil/\"quoted\" dir/gaugewell"),
        QStringLiteral("/tmp/$HOME/`id`/gaugewell"),
        QStringLiteral("/tmp/100% sure/%f %u/gaugewell"),
        QStringLiteral("/tmp/back\\slash/\\\\two/gaugewell\\"),
        QStringLiteral("/tmp/tab\tand ~*?#;&|<>/gaugewell"),
        QStringLiteral("/tmp/all \"`$\\% at once/gaugewell"),
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        // All rounds share the fixture's home, so from the second path on registerItem also has to
        // replace an existing entry.
        XdgAutostartLoginItem item(path);
        ASSERT_EQ(outcome(item.registerItem()), "ok");

        EXPECT_EQ(execArguments(readTextFile(m_xdg.autostartEntryPath())), std::vector{path.toStdString()});
        const ValidationResult validation = validateDesktopFile(m_xdg.autostartEntryPath());
        EXPECT_EQ(validation.exitCode, 0) << validation.output.toStdString();
    }
}

TEST_F(XdgAutostartLoginItemTest, StatusFollowsTheEntryTheSessionWouldUse)
{
    // An entry of nullopt means that no file is written at all, which differs from an empty file.
    struct Case
    {
        const char* name;
        std::optional<QByteArray> userEntry;
        std::optional<QByteArray> systemEntry;
        bool isEnabled;
    };
    // The expected rules: Hidden=true or a false X-GNOME-Autostart-enabled switches an entry off,
    // the last of two equal keys counts, and keys of other groups are ignored. A user entry
    // replaces the system entry of the same name as a whole, in both directions: it can hide a
    // working one and revive a hidden one.
    const Case cases[] = {
        {"no entry", std::nullopt, std::nullopt, false},
        {"user entry", plainEntry, std::nullopt, true},
        {"user entry hidden", plainEntry + "Hidden=true\n", std::nullopt, false},
        {"user entry hidden with spaces", plainEntry + "Hidden = true\n", std::nullopt, false},
        {"user entry not hidden", plainEntry + "Hidden=false\n", std::nullopt, true},
        {"user entry switched off", plainEntry + "X-GNOME-Autostart-enabled=false\n", std::nullopt, false},
        {"user entry switched on", plainEntry + "X-GNOME-Autostart-enabled=true\n", std::nullopt, true},
        {"last key wins", plainEntry + "Hidden=true\nHidden=false\n", std::nullopt, true},
        {"Hidden of another group", plainEntry + "[Desktop Action quit]\nHidden=true\n", std::nullopt, true},
        {"system entry only", std::nullopt, plainEntry, true},
        {"system entry hidden", std::nullopt, plainEntry + "Hidden=true\n", false},
        {"user entry hides system entry", plainEntry + "Hidden=true\n", plainEntry, false},
        {"user entry overrides hidden system entry", plainEntry, plainEntry + "Hidden=true\n", true},
    };
    // Entries under the earlier name keep working for the users who have one.
    for (const QStringView name : {TemporaryXdgHome::currentEntryName, TemporaryXdgHome::earlierEntryName}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(name.toString().toStdString() + ": " + c.name);
            TemporaryXdgHome xdg;
            if (c.userEntry) {
                ASSERT_TRUE(writeTextFile(xdg.autostartEntryPath(name), *c.userEntry));
            }
            if (c.systemEntry) {
                ASSERT_TRUE(writeTextFile(xdg.systemAutostartEntryPath(name), *c.systemEntry));
            }

            EXPECT_EQ(XdgAutostartLoginItem(installedPath).isEnabled(), c.isEnabled);
        }
    }
}

TEST_F(XdgAutostartLoginItemTest, EitherNameStartsTheProgram)
{
    // Hidden under one name does not mask the other name. The two files are separate entries to
    // the session, so the program still starts through the second one and the status has to say
    // so.
    ASSERT_TRUE(writeTextFile(m_xdg.autostartEntryPath(), plainEntry + "Hidden=true\n"));
    ASSERT_TRUE(writeTextFile(m_xdg.autostartEntryPath(TemporaryXdgHome::earlierEntryName), plainEntry));

    EXPECT_TRUE(XdgAutostartLoginItem(installedPath).isEnabled());
}

// A user who turned launch at login on with an earlier version has `gaugewell.desktop`; turning the switch off
// must stop it, and turning it on must not leave two entries that start two instances.
TEST_F(XdgAutostartLoginItemTest, AnEntryUnderTheEarlierNameIsReplacedAndRemoved)
{
    // The rounds differ in what may be done with the user's file: without a system-wide entry it
    // can be deleted, but with one the deletion would bring the system-wide entry back into
    // effect.
    for (const bool hasSystemEntry : {false, true}) {
        SCOPED_TRACE(hasSystemEntry ? "with a system-wide earlier entry" : "user entry only");
        TemporaryXdgHome xdg;
        const QString userPath = xdg.autostartEntryPath(TemporaryXdgHome::earlierEntryName);
        if (hasSystemEntry) {
            ASSERT_TRUE(writeTextFile(xdg.systemAutostartEntryPath(TemporaryXdgHome::earlierEntryName), plainEntry));
        }
        ASSERT_TRUE(writeTextFile(userPath, plainEntry));
        XdgAutostartLoginItem item(installedPath);
        ASSERT_TRUE(item.isEnabled());

        EXPECT_EQ(outcome(item.unregisterItem()), "ok");
        EXPECT_FALSE(item.isEnabled());
        EXPECT_FALSE(QFile::exists(xdg.autostartEntryPath()));
        EXPECT_EQ(QFile::exists(userPath), hasSystemEntry) << "removed, or hidden over the system-wide one";

        // Puts the plain entry back, because the unregisterItem call above has deleted or hidden
        // it, so that registerItem starts from the same state.
        ASSERT_TRUE(writeTextFile(userPath, plainEntry));
        EXPECT_EQ(outcome(item.registerItem()), "ok");
        EXPECT_TRUE(item.isEnabled());
        EXPECT_EQ(execArguments(readTextFile(xdg.autostartEntryPath())), std::vector{installedPath.toStdString()});
        // The new entry stands under the current name by now, so the earlier name must no longer
        // start anything: it is hidden where a system-wide file lies beneath it and gone
        // otherwise.
        if (hasSystemEntry) {
            EXPECT_TRUE(readTextFile(userPath).split('\n').contains("Hidden=true"));
            const ValidationResult validation = validateDesktopFile(userPath);
            EXPECT_EQ(validation.exitCode, 0) << validation.output.toStdString();
        } else {
            EXPECT_FALSE(QFile::exists(userPath));
        }
    }
}

TEST_F(XdgAutostartLoginItemTest, UnregisterRemovesTheUsersEntry)
{
    XdgAutostartLoginItem item(installedPath);
    ASSERT_EQ(outcome(item.registerItem()), "ok");

    EXPECT_EQ(outcome(item.unregisterItem()), "ok");
    EXPECT_FALSE(QFile::exists(m_xdg.autostartEntryPath()));
    EXPECT_FALSE(item.isEnabled());
    EXPECT_EQ(outcome(item.unregisterItem()), "ok") << "nothing left to remove is no error";
}

TEST_F(XdgAutostartLoginItemTest, UnregisterMasksASystemWideEntryWithAHiddenOne)
{
    // The entry lies in the system directory, so unregisterItem can switch it off only by writing
    // a hidden entry of the same name for the user.
    ASSERT_TRUE(writeTextFile(m_xdg.systemAutostartEntryPath(), plainEntry));
    XdgAutostartLoginItem item(installedPath);
    ASSERT_TRUE(item.isEnabled());

    EXPECT_EQ(outcome(item.unregisterItem()), "ok");
    const QByteArray entry = readTextFile(m_xdg.autostartEntryPath());
    EXPECT_TRUE(entry.split('\n').contains("Hidden=true")) << entry.constData();
    EXPECT_FALSE(item.isEnabled());
    const ValidationResult validation = validateDesktopFile(m_xdg.autostartEntryPath());
    EXPECT_EQ(validation.exitCode, 0) << validation.output.toStdString();
    EXPECT_EQ(readTextFile(m_xdg.systemAutostartEntryPath()), plainEntry) << "the system entry is not touched";

    // Switching on again must get past the hidden entry just written, or the login item would stay
    // off for good.
    EXPECT_EQ(outcome(item.registerItem()), "ok");
    EXPECT_TRUE(item.isEnabled());
}

// Made with file types rather than permissions, so that they also fail for root.
TEST_F(XdgAutostartLoginItemTest, FailuresComeBackAsDescriptions)
{
    // Lies in the fixture's own home and is looked at only at the end. The blocks below work in
    // homes of their own, so nothing may turn up here.
    const QString autostartDir = m_xdg.configHome() + QStringLiteral("/autostart");
    {
        SCOPED_TRACE("autostart directory is a regular file");
        TemporaryXdgHome xdg;
        const QString dir = xdg.configHome() + QStringLiteral("/autostart");
        // A regular file takes the name of the directory, so the directory cannot be created. The
        // message must name this path.
        ASSERT_TRUE(writeTextFile(dir, "not a directory"));
        const auto error = XdgAutostartLoginItem(installedPath).registerItem();
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(error->contains(dir)) << error->toStdString();
        EXPECT_TRUE(error->contains(QLatin1String("directory"))) << error->toStdString();
    }
    {
        SCOPED_TRACE("entry path is a directory");
        TemporaryXdgHome xdg;
        // Writing a file below the entry path turns that path into a directory with something in
        // it, which can neither be overwritten as a file nor removed like one.
        ASSERT_TRUE(writeTextFile(xdg.autostartEntryPath() + QStringLiteral("/keep"), "x"));
        XdgAutostartLoginItem item(installedPath);
        EXPECT_FALSE(item.isEnabled());

        const auto registerError = item.registerItem();
        ASSERT_TRUE(registerError.has_value());
        EXPECT_TRUE(registerError->startsWith(QLatin1String("Cannot write ") + xdg.autostartEntryPath()))
            << registerError->toStdString();

        const auto unregisterError = item.unregisterItem();
        ASSERT_TRUE(unregisterError.has_value());
        EXPECT_TRUE(unregisterError->startsWith(QLatin1String("Cannot remove ") + xdg.autostartEntryPath()))
            << unregisterError->toStdString();
    }
    {
        SCOPED_TRACE("program path not absolute");
        TemporaryXdgHome xdg;
        // Covers an empty path, a bare program name and a relative path. A session has no fixed
        // directory to resolve these against, so they are refused, and the check after the loop
        // shows that no entry was written before the refusal.
        for (const QString& path : {QString(), QStringLiteral("gaugewell"), QStringLiteral("bin/gaugewell")}) {
            const auto error = XdgAutostartLoginItem(path).registerItem();
            EXPECT_TRUE(error.has_value()) << path.toStdString();
        }
        EXPECT_FALSE(QFile::exists(xdg.autostartEntryPath()));
    }
    EXPECT_FALSE(QFile::exists(autostartDir));
}

} // namespace
