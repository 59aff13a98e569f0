// The manual pages are made from the programs' own help when they are built;
// these checks make sure a page names everything its program offers, so a
// new command or option cannot go missing from it.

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
QString Rendered(const QString &program)
{
    const QString page = QDir(ManDir).filePath(program + ".1.gz");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MANWIDTH", "200");
    env.insert("MAN_KEEP_FORMATTING", "0");
    const ProgramRun run = RunProgram("sh", {"-c", "gzip -dc \"$0\" | groff -man -Tutf8 -P-cbou 2>&1", page}, env);
    return run.out;
}

QString Help(const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return RunProgram(QDir(BinDir()).filePath("dorvik-cli"), args, env).out;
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
            QVERIFY2(page.contains("Usage: dorvik-cli " + command), qPrintable(command));
            const QString help = Help({"help", command});
            const QString options = help.section("Options:", 1);
            for (const auto &m : QRegularExpression("--[a-z][a-z0-9-]*").globalMatch(options))
                QVERIFY2(page.contains(m.captured(0)), qPrintable(command + " " + m.captured(0)));
        }
    }

    void everyProgramHasAPageFromItsHelp_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("word"); // something the program's --help says
        QTest::newRow("Dorvik") << "Dorvik" << "--screenshots";
        QTest::newRow("dorvik-cli") << "dorvik-cli" << "--version";
        QTest::newRow("dorvik-basesim") << "dorvik-basesim" << "--help";
    }
    void everyProgramHasAPageFromItsHelp()
    {
        QFETCH(QString, program);
        QFETCH(QString, word);
        const QString page = Rendered(program);
        QVERIFY2(page.contains("NAME") && page.contains("DESCRIPTION") && page.contains("SEE ALSO"),
                 qPrintable(page.left(1000)));
        QVERIFY2(page.contains(word), qPrintable(page.left(2000)));
        QVERIFY2(!page.contains("warning:"), qPrintable(page)); // groff had nothing to say
    }
};

QTEST_GUILESS_MAIN(TestManPages)
#include "tst_manpages.moc"
