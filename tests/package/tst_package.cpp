// The Debian package as `make package` builds it (built once for the test
// run): its name and control fields, the files it ships, and an install into
// a throwaway root (dpkg-deb -x) whose programs run and find their own
// libraries there, whose desktop and AppStream files pass their validators,
// and whose control libraries another program can build against.

#include "ProgramRun.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString PackageDir = QStringLiteral(DORVIK_PACKAGE_DIR);
const QString LibDir = QStringLiteral(DORVIK_INSTALL_LIBDIR);
const QString ConsumerSource = QStringLiteral(DORVIK_CONSUMER_SOURCE);
const QString Version = QStringLiteral("%1.%2.%3")
                            .arg(DORVIK_VERSION_MAJOR)
                            .arg(DORVIK_VERSION_MINOR)
                            .arg(DORVIK_VERSION_PATCH);
const QString Major = QString::number(DORVIK_VERSION_MAJOR);
const QString Guide = QStringLiteral("Dorvik User's Guide.pdf");

// A headless run in a home of its own: nothing of the user's is read or
// written, no port is chosen, so nothing is opened.
QProcessEnvironment Headless(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("DORVIK_SETTINGS", home + "/Dorvik.conf");
    env.remove("LD_LIBRARY_PATH");
    return env;
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT

    QString m_deb;
    QTemporaryDir m_root;

    QString Root(const QString &path) const { return m_root.filePath(path.mid(1)); }

private slots:
    void initTestCase()
    {
        const ProgramRun arch = RunProgram("dpkg", {"--print-architecture"});
        QVERIFY2(arch.ok(), arch.describe("dpkg"));
        m_deb = QDir(PackageDir).filePath(QStringLiteral("dorvik_%1_%2.deb").arg(Version, arch.out.trimmed()));
        QVERIFY2(QFileInfo(m_deb).isFile(), qPrintable(m_deb));
        QVERIFY(m_root.isValid());
        const ProgramRun x = RunProgram("dpkg-deb", {"-x", m_deb, m_root.path()});
        QVERIFY2(x.ok(), x.describe("dpkg-deb -x"));
    }

    void controlFieldsNameTheProgramAndItsComputedDependencies()
    {
        const ProgramRun f = RunProgram("dpkg-deb", {"-f", m_deb});
        QVERIFY2(f.ok(), f.describe("dpkg-deb -f"));
        QVERIFY(f.out.contains(QRegularExpression("^Package: dorvik$", QRegularExpression::MultilineOption)));
        QVERIFY(f.out.contains(QRegularExpression("^Version: " + QRegularExpression::escape(Version) + "$",
                                                  QRegularExpression::MultilineOption)));
        const auto depends = QRegularExpression("^Depends: (.*)$", QRegularExpression::MultilineOption).match(f.out);
        QVERIFY2(depends.hasMatch(), qPrintable(f.out));
        // Found by dpkg-shlibdeps in the binaries, with their versions; the
        // window system plugin is named by hand, nothing links it.
        for (const char *package : {"libqt6widgets6 (>=", "libqt6serialport6 (>=", "libqt6core6 (>=", "libc6 (>=",
                                    "qt6-qpa-plugins"})
            QVERIFY2(depends.captured(1).contains(QLatin1String(package)), qPrintable(depends.captured(1)));
        QVERIFY2(!depends.captured(1).contains("panelstrip") && !depends.captured(1).contains("Percent"),
                 "the control libraries ship in the package itself");
    }

    void packageHoldsEveryPiece_data()
    {
        QTest::addColumn<QString>("path");
        const QString lib = "/usr/" + LibDir + "/";
        QTest::newRow("program") << "/usr/bin/Dorvik";
        QTest::newRow("command line") << "/usr/bin/dorvik-cli";
        QTest::newRow("simulated base") << "/usr/bin/dorvik-basesim";
        QTest::newRow("status bar library") << lib + "libpanelstrip.so." + Major;
        QTest::newRow("percent library") << lib + "libPercent.so." + Major;
        QTest::newRow("status bar headers") << "/usr/include/panelstrip/enhStatusBar.h";
        QTest::newRow("status bar export header") << "/usr/include/panelstrip/panelstrip_export.h";
        QTest::newRow("percent headers") << "/usr/include/Percent/Percent.h";
        QTest::newRow("status bar CMake package") << lib + "cmake/panelstrip/panelstripConfig.cmake";
        QTest::newRow("percent CMake package") << lib + "cmake/Percent/PercentConfig.cmake";
        QTest::newRow("guide in the data folder") << "/usr/share/dorvik/" + Guide;
        QTest::newRow("guide linked from the documentation") << "/usr/share/doc/dorvik/" + Guide;
        QTest::newRow("README") << "/usr/share/doc/dorvik/README.md";
        QTest::newRow("JSON reference") << "/usr/share/doc/dorvik/cli-json.md";
        QTest::newRow("menu entry") << "/usr/share/applications/org.dorvik.Dorvik.desktop";
        QTest::newRow("AppStream") << "/usr/share/metainfo/org.dorvik.Dorvik.metainfo.xml";
        QTest::newRow("scalable icon") << "/usr/share/icons/hicolor/scalable/apps/dorvik.svg";
        QTest::newRow("pixel icon") << "/usr/share/icons/hicolor/256x256/apps/dorvik.png";
    }
    void packageHoldsEveryPiece()
    {
        QFETCH(QString, path);
        const QFileInfo info(Root(path));
        QVERIFY2(info.exists() && info.size() > 0, qPrintable(path)); // a link must lead somewhere
    }

    void guideIsOneFileInTheDataFolder()
    {
        const QFileInfo link(Root("/usr/share/doc/dorvik/" + Guide));
        QVERIFY(link.isSymLink());
        QCOMPARE(link.symLinkTarget(), QFileInfo(Root("/usr/share/dorvik/" + Guide)).absoluteFilePath());
        // Never beside the programs.
        QCOMPARE(QDir(Root("/usr/bin")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{"Dorvik", "dorvik-basesim", "dorvik-cli"}));
    }

    void librariesCarryTheirSoname_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("panelstrip") << "libpanelstrip.so";
        QTest::newRow("Percent") << "libPercent.so";
    }
    void librariesCarryTheirSoname()
    {
        QFETCH(QString, name);
        const QString file = Root("/usr/" + LibDir + "/" + name + "." + Version);
        QVERIFY2(QFileInfo(file).isFile() && !QFileInfo(file).isSymLink(), qPrintable(file));
        const ProgramRun d = RunProgram("readelf", {"-d", file});
        QVERIFY2(d.ok(), d.describe("readelf"));
        QVERIFY2(d.out.contains("Library soname: [" + name + "." + Major + "]"), qPrintable(d.out));
        // The development link for programs built against the control.
        QCOMPARE(QFileInfo(Root("/usr/" + LibDir + "/" + name)).symLinkTarget(),
                 QFileInfo(Root("/usr/" + LibDir + "/" + name + "." + Major)).absoluteFilePath());
    }

    void programsFindTheirLibrariesInsideTheRoot_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("own");
        QTest::newRow("Dorvik") << "Dorvik" << QStringList{"libpanelstrip.so." + Major, "libPercent.so." + Major};
        QTest::newRow("dorvik-cli") << "dorvik-cli" << QStringList{};
        QTest::newRow("dorvik-basesim") << "dorvik-basesim" << QStringList{};
    }
    void programsFindTheirLibrariesInsideTheRoot()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, own);
        const QString binary = Root("/usr/bin/" + program);
        const ProgramRun ldd = RunProgram("ldd", {binary}, Headless(m_root.path()));
        QVERIFY2(ldd.ok(), ldd.describe("ldd"));
        QVERIFY2(!ldd.out.contains("not found"), qPrintable(ldd.out));
        for (const QString &lib : own) {
            const auto m = QRegularExpression("^\\s*" + QRegularExpression::escape(lib) + " => (\\S+)",
                                              QRegularExpression::MultilineOption)
                               .match(ldd.out);
            QVERIFY2(m.hasMatch(), qPrintable(ldd.out));
            QVERIFY2(QFileInfo(m.captured(1)).canonicalFilePath().startsWith(QDir(m_root.path()).canonicalPath()),
                     qPrintable(m.captured(1)));
        }
        if (!own.isEmpty()) {
            const ProgramRun d = RunProgram("readelf", {"-d", binary});
            QVERIFY2(d.out.contains("Library runpath: [$ORIGIN/../" + LibDir + "]"), qPrintable(d.out));
        }
    }

    void programStartsFromTheRoot()
    {
        // The window drawn offscreen proves the program, its libraries and
        // Qt's plugins come together from the installed tree.
        QTemporaryDir home, out;
        const ProgramRun run = RunProgram(Root("/usr/bin/Dorvik"), {"--screenshots", out.path()},
                                          Headless(home.path()), 60000);
        QVERIFY2(run.ok(), run.describe("Dorvik --screenshots"));
        QVERIFY(QFileInfo(QDir(out.path()).filePath("main-0-maintenance.png")).size() > 0);
    }

    void programsTellTheirVersion_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("Dorvik") << "Dorvik";
        QTest::newRow("dorvik-cli") << "dorvik-cli";
    }
    void programsTellTheirVersion()
    {
        QFETCH(QString, program);
        QTemporaryDir home;
        const ProgramRun run = RunProgram(Root("/usr/bin/" + program), {"--version"}, Headless(home.path()), 30000);
        QVERIFY2(run.ok(), run.describe(program));
        QVERIFY2((run.out + run.err).contains(Version), qPrintable(run.out + run.err));
    }

    void desktopEntryAndAppStreamPassTheirValidators()
    {
        const ProgramRun desktop = RunProgram(
            "desktop-file-validate", {Root("/usr/share/applications/org.dorvik.Dorvik.desktop")});
        QVERIFY2(desktop.ok() && desktop.out.trimmed().isEmpty(), desktop.describe("desktop-file-validate"));
        const ProgramRun meta = RunProgram(
            "appstreamcli", {"validate", "--no-net", Root("/usr/share/metainfo/org.dorvik.Dorvik.metainfo.xml")});
        QVERIFY2(meta.ok(), meta.describe("appstreamcli validate"));
    }

    void menuEntryStartsTheInstalledProgram()
    {
        QFile desktop(Root("/usr/share/applications/org.dorvik.Dorvik.desktop"));
        QVERIFY(desktop.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(desktop.readAll());
        QVERIFY(text.contains(QRegularExpression("^Exec=Dorvik$", QRegularExpression::MultilineOption)));
        QVERIFY(text.contains(QRegularExpression("^Icon=dorvik$", QRegularExpression::MultilineOption)));
        QVERIFY(QFileInfo(Root("/usr/bin/Dorvik")).isExecutable());
    }

    void controlsBuildIntoAnotherProgram()
    {
        QTemporaryDir build;
        const QString prefix = Root("/usr");
        const ProgramRun configure =
            RunProgram("cmake", {"-S", ConsumerSource, "-B", build.path(), "-DCMAKE_PREFIX_PATH=" + prefix,
                                 "-DCMAKE_BUILD_TYPE=Release"},
                       QProcessEnvironment::systemEnvironment(), 180000);
        QVERIFY2(configure.ok(), configure.describe("cmake configure"));
        const ProgramRun compile = RunProgram("cmake", {"--build", build.path()},
                                              QProcessEnvironment::systemEnvironment(), 300000);
        QVERIFY2(compile.ok(), compile.describe("cmake --build"));

        QTemporaryDir home;
        const QString consumer = QDir(build.path()).filePath("consumer");
        const ProgramRun run = RunProgram(consumer, {}, Headless(home.path()));
        QVERIFY2(run.ok(), run.describe("consumer"));
        QCOMPARE(run.out.trimmed(), QStringLiteral("controls: installed 42"));
        const ProgramRun ldd = RunProgram("ldd", {consumer});
        QVERIFY2(ldd.out.contains(prefix + "/" + LibDir + "/libpanelstrip.so." + Major), qPrintable(ldd.out));
    }

    void aptAcceptsThePackage()
    {
        // A simulation only: apt resolves the package's dependencies against
        // the archive and installs nothing.
        const ProgramRun run = RunProgram("apt-get", {"-s", "--no-install-recommends", "install", m_deb},
                                          QProcessEnvironment::systemEnvironment(), 120000);
        if (!run.finished && run.err.contains("No such file"))
            QSKIP("apt-get is not available");
        if (run.err.contains("Could not get lock"))
            QSKIP("apt is busy on this machine");
        QVERIFY2(run.ok(), run.describe("apt-get -s install"));
        QVERIFY2(run.out.contains("Inst dorvik (" + Version) || run.out.contains("dorvik is already the newest"),
                 qPrintable(run.out.right(2000)));
    }
};

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
