// SPDX-License-Identifier: GPL-3.0-or-later
// The manual pages are written in scdoc in packaging/man and rendered when
// the programs are built; these checks make sure a page and its program's
// help name the same options (so a new command or option cannot go missing
// from either), that each page has the sections a reader looks for, fits an
// 80-column terminal and names no build folder.

#include "ProgramRun.h"

#include <QDir>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QString ManDir = QStringLiteral(DORVIK_MAN_DIR);

QString BinDir()
{
    return qEnvironmentVariable("DORVIK_BIN_DIR");
}

// The page as man shows it, without formatting: what a reader searches in.
// `width` is the terminal's; hyphenation is off so words stay searchable.
QString Rendered(const QString &program, int width = 200)
{
    const QString page = QDir(ManDir).filePath(program + ".1.gz");
    const QString command = QStringLiteral("gzip -dc \"$0\" | groff -man -Tutf8 -rLL=%1n -rHY=0 -P-cbou 2>&1").arg(width);
    const ProgramRun run = RunProgram("sh", {"-c", command, page});
    return run.out;
}

QString RawPage(const QString &program)
{
    const QString page = QDir(ManDir).filePath(program + ".1.gz");
    return RunProgram("gzip", {"-dc", page}).out;
}

QString Help(const QStringList &args, const QString &program = QStringLiteral("dorvik-cli"))
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const ProgramRun run = RunProgram(QDir(BinDir()).filePath(program), args, env);
    return run.out + run.err;
}

QStringList OptionsIn(const QString &text)
{
    QStringList options;
    for (const auto &m : QRegularExpression("(?<![\\w-])--[a-z][a-z0-9-]*").globalMatch(text))
        options << m.captured(0);
    options.removeDuplicates();
    options.sort();
    return options;
}

// A section of the rendered page, from its heading to the next one.
QString Section(const QString &page, const QString &heading)
{
    const QRegularExpression start("^" + QRegularExpression::escape(heading) + "$", QRegularExpression::MultilineOption);
    const auto m = start.match(page);
    if (!m.hasMatch())
        return {};
    const QString rest = page.mid(m.capturedEnd());
    const auto next = QRegularExpression("^[A-Z][A-Z ]+$", QRegularExpression::MultilineOption).match(rest);
    return next.hasMatch() ? rest.left(next.capturedStart()) : rest;
}

} // namespace

class TestManPages : public QObject {
    Q_OBJECT
private slots:
    void everyCommandAndOptionOfTheCommandLineIsInItsPage()
    {
        const QString page = Rendered("dorvik-cli");
        QVERIFY2(page.contains(QRegularExpression("dorvik-cli\\s+-\\s+")), qPrintable(page.left(500)));
        const QString usage = Help({"--help"});
        const QString commandList = usage.section("Commands:", 1).section("\n\n", 0, 0);
        QStringList commands;
        for (const auto &m : QRegularExpression("^  ([a-z][a-z0-9-]*)  ", QRegularExpression::MultilineOption)
                                 .globalMatch(commandList)) {
            commands << m.captured(1);
        }
        QVERIFY2(commands.size() >= 5, qPrintable(usage));
        for (const QString &command : commands) {
            // Each command has a section headed by its name, with its usage line.
            QVERIFY2(page.contains(QRegularExpression("^   " + QRegularExpression::escape(command) + "$",
                                                      QRegularExpression::MultilineOption)),
                     qPrintable(command));
            QVERIFY2(page.contains("dorvik-cli " + command), qPrintable(command));
            const QString help = Help({"help", command});
            const QString options = help.section("Options:", 1);
            for (const auto &m : QRegularExpression("--[a-z][a-z0-9-]*").globalMatch(options))
                QVERIFY2(page.contains(m.captured(0)), qPrintable(command + " " + m.captured(0)));
        }
    }

    void pagesAgreeWithTheirHelp_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("Dorvik") << "Dorvik";
        QTest::newRow("dorvik-cli") << "dorvik-cli";
        QTest::newRow("dorvik-basesim") << "dorvik-basesim";
    }
    void pagesAgreeWithTheirHelp()
    {
        QFETCH(QString, program);
        const QString page = Rendered(program);
        for (const char *heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "FILES",
                                    "EXAMPLES", "SEE ALSO"})
            QVERIFY2(!Section(page, heading).trimmed().isEmpty(), qPrintable(program + ": no " + heading));
        QVERIFY2(!page.contains("warning:"), qPrintable(page)); // groff had nothing to say

        // The options: what --help lists, the page's OPTIONS section (and,
        // for the command line, its COMMANDS) lists, and nothing more.
        QString help = Help({"--help"}, program);
        QString listed = Section(page, "OPTIONS");
        if (program == "dorvik-cli") {
            const QString commandList = help.section("Commands:", 1).section("\n\n", 0, 0);
            for (const auto &m : QRegularExpression("^  ([a-z][a-z0-9-]*)  ", QRegularExpression::MultilineOption)
                                     .globalMatch(commandList))
                help += Help({"help", m.captured(1)});
            listed += Section(page, "COMMANDS");
        }
        QCOMPARE(OptionsIn(listed), OptionsIn(help));

        // The environment the program's help names is in the page too.
        const QString environment = Section(page, "ENVIRONMENT");
        for (const auto &m : QRegularExpression("\\b(DORVIK|XDG|QT)_[A-Z_]*[A-Z]\\b").globalMatch(help))
            QVERIFY2(environment.contains(m.captured(0)), qPrintable(program + ": " + m.captured(0)));
    }

    // The page fits a terminal of 80 columns and is the same from any build
    // folder: no build path, no line wider than the terminal.
    void pagesFitEightyColumnsAndNameNoBuildFolder_data() { pagesAgreeWithTheirHelp_data(); }
    void pagesFitEightyColumnsAndNameNoBuildFolder()
    {
        QFETCH(QString, program);
        const QString raw = RawPage(program);
        QVERIFY(!raw.isEmpty());
        const QString buildDir = QDir(BinDir()).absolutePath().section('/', 0, -2);
        QVERIFY2(!raw.contains(buildDir), qPrintable(buildDir));
        QVERIFY2(!raw.contains(qEnvironmentVariable("DORVIK_TEST_SOURCE_DIR")), "the source folder is named");
        for (const QString &line : Rendered(program, 80).split('\n'))
            QVERIFY2(line.size() <= 80, qPrintable(program + ": " + line));
        // The help names the program as installed too.
        QVERIFY2(!Help({"--help"}, program).contains(buildDir), qPrintable(Help({"--help"}, program)));
    }
};

QTEST_GUILESS_MAIN(TestManPages)
#include "tst_manpages.moc"
