// SPDX-License-Identifier: GPL-3.0-or-later
// The Debian packages as `make package` builds them (built once for the test
// run): the program, a runtime package per control library and one
// development package. Their names and control fields, the files each ships,
// lintian's verdict, and an install of all four into a throwaway root
// (dpkg-deb -x) whose programs run and find their own libraries there, whose
// desktop and AppStream files pass their validators, and whose control
// libraries another program can build against.

#include "ProgramRun.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Exactly these four .deb files must be in the package folder: initTestCase looks each one up by
// this name and then requires the folder's .deb count to equal this list's size, so a new package
// has to be added here and a stale extra .deb fails the run.
const QStringList Packages{"dorvik", "libpanelstrip2", "libpercent2", "libdorvik-controls-dev"};

const QString PackageDir = QStringLiteral(DORVIK_PACKAGE_DIR);
// A path relative to /usr, always joined as "/usr/" + LibDir. If it were "lib/x86_64-linux-gnu",
// the root's libraries would be looked for in /usr/lib/x86_64-linux-gnu.
const QString LibDir = QStringLiteral(DORVIK_INSTALL_LIBDIR);
const QString ConsumerSource = QStringLiteral(DORVIK_CONSUMER_SOURCE);
// Matches the version inside the .deb file names and control fields. With major 2, minor 0 and
// patch 1 it reads "2.0.1", so the program's file is dorvik_2.0.1_<arch>.deb.
const QString Version = QStringLiteral("%1.%2.%3")
                            .arg(DORVIK_VERSION_MAJOR)
                            .arg(DORVIK_VERSION_MINOR)
                            .arg(DORVIK_VERSION_PATCH);
// The soname suffix alone. It names the .so.<Major> links and is the second field of each shlibs
// line.
const QString Major = QString::number(DORVIK_VERSION_MAJOR);
const QString Guide = QStringLiteral("Dorvik User's Guide.pdf");

// The throwaway root's library folder: the programs carry no search path
// (under /usr the system's own finds the libraries), so a run from the root
// is told where the root's libraries are, as an install in /usr needs not.
QString RootLibraries;

// A headless run in a home of its own: nothing of the user's is read or
// written, no port is chosen, so nothing is opened.
QProcessEnvironment Headless(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("DORVIK_SETTINGS", home + "/Dorvik.conf");
    // RootLibraries stays empty until initTestCase sets it, so any environment built before that
    // would not point the loader into the root.
    env.insert("LD_LIBRARY_PATH", RootLibraries);
    return env;
}

} // namespace

// All four packages are unpacked once into one shared temporary root, and every later slot only
// reads from that tree or from the .deb files.
class TestPackage : public QObject {
    Q_OBJECT

    QString m_deb; // the program's package
    // Filled in initTestCase. A name missing from Packages looks up an empty path, and the
    // dpkg-deb calls that use it then fail.
    QMap<QString, QString> m_debs; // every package by name
    // QTemporaryDir removes the whole extracted tree when the test object is destroyed.
    QTemporaryDir m_root;

    // Drops the leading slash and joins the rest to the root, so "/usr/bin/Dorvik" becomes
    // <root>/usr/bin/Dorvik. The path must begin with '/', or its first character is lost.
    QString Root(const QString &path) const { return m_root.filePath(path.mid(1)); }

private slots:
    // Runs before every other slot. A failure here stops the whole run, because nothing can be
    // checked without the packages.
    void initTestCase()
    {
        // The architecture is part of each file name, as name_version_arch.deb, so a package built
        // for another architecture is not found.
        const ProgramRun arch = RunProgram("dpkg", {"--print-architecture"});
        QVERIFY2(arch.ok(), arch.describe("dpkg"));
        for (const QString &name : Packages) {
            const QString deb =
                QDir(PackageDir).filePath(QStringLiteral("%1_%2_%3.deb").arg(name, Version, arch.out.trimmed()));
            QVERIFY2(QFileInfo(deb).isFile(), qPrintable(deb));
            m_debs.insert(name, deb);
        }
        QCOMPARE(QDir(PackageDir).entryList({"*.deb"}).size(), Packages.size());
        m_deb = m_debs.value("dorvik");
        QVERIFY(m_root.isValid());
        // Set before any slot calls Headless, so every program run from the root gets this library
        // path.
        RootLibraries = Root("/usr/" + LibDir);
        // All packages go into the same root so links between them resolve, such as the
        // development package's .so link to the runtime's .so.<Major>.
        for (const QString &deb : std::as_const(m_debs)) {
            const ProgramRun x = RunProgram("dpkg-deb", {"-x", deb, m_root.path()});
            QVERIFY2(x.ok(), x.describe("dpkg-deb -x"));
        }
    }

    // Lists an archive's entries without extracting it. Folder entries end in '/' and are dropped,
    // and what is left includes symbolic links as well as regular files.
    QStringList Contents(const QString &package) const
    {
        // Under sh -c the argument after the script becomes $0, and quoting "$0" keeps a package
        // path with spaces intact.
        const ProgramRun t = RunProgram("sh", {"-c", "dpkg-deb --fsys-tarfile \"$0\" | tar -t", m_debs.value(package)});
        QStringList files;
        for (const QString &line : t.out.split('\n', Qt::SkipEmptyParts)) {
            if (!line.endsWith('/'))
                files << line.mid(1); // "./usr/..." -> "/usr/..."
        }
        return files;
    }

    void controlFieldsNameTheProgramAndItsComputedDependencies()
    {
        // dpkg-deb -f with no field names prints the whole control section, one "Field: value" per
        // line, which the anchored multiline patterns below search.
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
        // The control libraries come from their own packages, at this version.
        QVERIFY2(depends.captured(1).contains("libpanelstrip2 (= " + Version + ")") &&
                     depends.captured(1).contains("libpercent2 (= " + Version + ")"),
                 qPrintable(depends.captured(1)));
    }

    // Each file in the package Debian expects it in: runtime libraries alone
    // in theirs, everything a programmer needs in the development package,
    // and the copyright and changelog in every one.
    void eachPackageHoldsItsOwnPart_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QStringList>("expected"); // regular expressions, each must match a file
        QTest::addColumn<QString>("forbidden");    // no file may match
        const QString lib = "/usr/" + LibDir + "/";
        // "\.so" is unanchored, so any shared library file or link in the program package fails
        // this row, versioned or not.
        QTest::newRow("program") << "dorvik"
                                 << QStringList{"^/usr/bin/Dorvik$", "^/usr/share/man/man1/dorvik-cli\\.1\\.gz$",
                                                "^/usr/share/bash-completion/completions/dorvik-cli$",
                                                "^/usr/lib/systemd/user/dorvik-backup\\.service$",
                                                "^/usr/lib/systemd/user/dorvik-backup\\.timer$"}
                                 << "\\.so|^/usr/include/|/cmake/";
        // The runtime package may hold only its versioned library. The bare .so link belongs to
        // the development package, and the other control's name must not appear.
        QTest::newRow("status bar runtime")
            << "libpanelstrip2" << QStringList{"^" + QRegularExpression::escape(lib + "libpanelstrip.so." + Version) + "$"}
            << "^/usr/bin/|^/usr/include/|/cmake/|libpanelstrip\\.so$|Percent";
        QTest::newRow("percent runtime")
            << "libpercent2" << QStringList{"^" + QRegularExpression::escape(lib + "libPercent.so." + Version) + "$"}
            << "^/usr/bin/|^/usr/include/|/cmake/|libPercent\\.so$|panelstrip";
        // "\.so\.[0-9]" rejects versioned library files, so the runtime files are not shipped
        // twice. The bare .so link is allowed and expected here.
        QTest::newRow("development")
            << "libdorvik-controls-dev"
            << QStringList{"^/usr/include/panelstrip/enhStatusBar\\.h$", "^/usr/include/Percent/Percent\\.h$",
                           "^" + QRegularExpression::escape(lib + "libpanelstrip.so") + "$",
                           "^" + QRegularExpression::escape(lib + "cmake/Percent/PercentConfig.cmake") + "$"}
            << "^/usr/bin/|\\.so\\.[0-9]";
    }
    void eachPackageHoldsItsOwnPart()
    {
        QFETCH(QString, package);
        QFETCH(QStringList, expected);
        QFETCH(QString, forbidden);
        const QStringList files = Contents(package);
        QVERIFY2(!files.isEmpty(), qPrintable(package));
        // Added to every row, so each data row lists only what is particular to its package.
        expected << "^/usr/share/doc/" + package + "/copyright$" << "^/usr/share/doc/" + package + "/changelog\\.gz$";
        // Each pattern must match at least one file. On failure the message prints the pattern
        // with the package's whole file list.
        for (const QString &pattern : expected)
            QVERIFY2(!files.filter(QRegularExpression(pattern)).isEmpty(), qPrintable(pattern + "\n" + files.join('\n')));
        const QStringList wrong = files.filter(QRegularExpression(forbidden));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    }

    // Other packages can depend on the libraries (shlibs), and the linker
    // cache is refreshed by dpkg's trigger, not by maintainer scripts.
    void libraryPackagesDeclareTheirSonames_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("library");
        QTest::newRow("panelstrip") << "libpanelstrip2" << "libpanelstrip";
        QTest::newRow("Percent") << "libpercent2" << "libPercent";
    }
    void libraryPackagesDeclareTheirSonames()
    {
        QFETCH(QString, package);
        QFETCH(QString, library);
        QTemporaryDir control;
        // dpkg-deb -e unpacks only the control area (shlibs, triggers and any maintainer scripts)
        // into the temporary folder.
        const ProgramRun e = RunProgram("dpkg-deb", {"-e", m_debs.value(package), control.path()});
        QVERIFY2(e.ok(), e.describe("dpkg-deb -e"));
        QFile shlibs(control.filePath("shlibs"));
        QVERIFY(shlibs.open(QIODevice::ReadOnly));
        // Trimmed and compared whole, so the file must hold exactly one line. For library
        // libPercent, major 2, package libpercent2 and version 2.0.1 it must read "libPercent 2
        // libpercent2 (>= 2.0.1)".
        QCOMPARE(QString::fromUtf8(shlibs.readAll()).trimmed(),
                 QStringLiteral("%1 %2 %3 (>= %4)").arg(library, Major, package, Version));
        QFile triggers(control.filePath("triggers"));
        QVERIFY(triggers.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(triggers.readAll()).contains("activate-noawait ldconfig"));
        for (const char *script : {"postinst", "postrm", "preinst", "prerm"})
            QVERIFY2(!QFileInfo::exists(control.filePath(script)), script);
    }

    // Debian's own checker, with only the overrides the packages ship (each
    // with its reason beside it in packaging/lintian/).
    void lintianFindsNothing()
    {
        // --fail-on makes lintian's exit status report errors and warnings. The "E:"/"W:" filter
        // below checks the printed findings as well, so each kind of failure shows its own
        // message.
        QStringList args{"--fail-on", "error,warning", "--no-tag-display-limit"};
        args << m_debs.values();
        const ProgramRun run = RunProgram("lintian", args, QProcessEnvironment::systemEnvironment(), 600000);
        // A run that never finished and complains of a missing file is taken to mean lintian is
        // absent. That fails the test here, whereas a missing apt-get only skips it.
        if (!run.finished && run.err.contains("No such file"))
            QFAIL("lintian is not installed (scripts/install-deps installs it)");
        QVERIFY2(run.ok(), run.describe("lintian"));
        const QStringList findings =
            run.out.split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^[EW]: "));
        QVERIFY2(findings.isEmpty(), qPrintable(findings.join('\n')));
    }

    // The rows cover files from all four packages, and every one is looked up in the one shared
    // root.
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
        QTest::newRow("README's pictures") << "/usr/share/doc/dorvik/docs/screenshot-engine.png";
        QTest::newRow("README's second picture") << "/usr/share/doc/dorvik/docs/screenshot-train.png";
        QTest::newRow("README's link to the JSON reference") << "/usr/share/doc/dorvik/docs/cli-json.md";
        QTest::newRow("news") << "/usr/share/doc/dorvik/NEWS.md";
        QTest::newRow("manual page of the program") << "/usr/share/man/man1/Dorvik.1.gz";
        QTest::newRow("manual page of the command line") << "/usr/share/man/man1/dorvik-cli.1.gz";
        QTest::newRow("manual page of the simulated base") << "/usr/share/man/man1/dorvik-basesim.1.gz";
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

    // The README's pictures are the guide's: shipped once, linked.
    void screenshotsAreShippedOnce()
    {
        for (const QString &name : {QStringLiteral("screenshot-engine.png"), QStringLiteral("screenshot-train.png")}) {
            const QFileInfo link(Root("/usr/share/doc/dorvik/docs/" + name));
            QVERIFY2(link.isSymLink(), qPrintable(name));
            // "x" need not exist: only its folder is taken, so the link's target must lie in the
            // guide's screenshots folder, whatever the file is called.
            QVERIFY2(QFileInfo(link.symLinkTarget()).absolutePath() ==
                         QFileInfo(Root("/usr/share/dorvik/guide/screenshots/x")).absolutePath(),
                     qPrintable(link.symLinkTarget()));
        }
    }

    void guideIsOneFileInTheDataFolder()
    {
        const QFileInfo link(Root("/usr/share/doc/dorvik/" + Guide));
        QVERIFY(link.isSymLink());
        // The target is resolved against the link's own folder. A relative link therefore lands
        // inside the root, while an absolute /usr/... link would point at the host system and fail
        // this comparison.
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
        // The real library is the fully versioned file and must not itself be a link.
        const QString file = Root("/usr/" + LibDir + "/" + name + "." + Version);
        QVERIFY2(QFileInfo(file).isFile() && !QFileInfo(file).isSymLink(), qPrintable(file));
        const ProgramRun d = RunProgram("readelf", {"-d", file});
        QVERIFY2(d.ok(), d.describe("readelf"));
        // readelf -d prints the SONAME entry as "Library soname: [name]", so this needs the soname
        // to be name.so.<Major> and not the full version.
        QVERIFY2(d.out.contains("Library soname: [" + name + "." + Major + "]"), qPrintable(d.out));
        // The development link for programs built against the control.
        QCOMPARE(QFileInfo(Root("/usr/" + LibDir + "/" + name)).symLinkTarget(),
                 QFileInfo(Root("/usr/" + LibDir + "/" + name + "." + Major)).absoluteFilePath());
    }

    void programsFindTheirLibrariesInsideTheRoot_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("own");
        // Only the windowed program links the control libraries. For the other two programs just
        // the "not found" and search-path checks apply.
        QTest::newRow("Dorvik") << "Dorvik" << QStringList{"libpanelstrip.so." + Major, "libPercent.so." + Major};
        QTest::newRow("dorvik-cli") << "dorvik-cli" << QStringList{};
        QTest::newRow("dorvik-basesim") << "dorvik-basesim" << QStringList{};
    }
    void programsFindTheirLibrariesInsideTheRoot()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, own);
        const QString binary = Root("/usr/bin/" + program);
        // Run with the headless environment, so LD_LIBRARY_PATH steers the loader into the root.
        // Without it the control libraries would be missed or taken from the host.
        const ProgramRun ldd = RunProgram("ldd", {binary}, Headless(m_root.path()));
        QVERIFY2(ldd.ok(), ldd.describe("ldd"));
        QVERIFY2(!ldd.out.contains("not found"), qPrintable(ldd.out));
        for (const QString &lib : own) {
            // ldd prints lines like "libPercent.so.2 => /path/libPercent.so.2 (0x...)", and the
            // capture takes the resolved path.
            const auto m = QRegularExpression("^\\s*" + QRegularExpression::escape(lib) + " => (\\S+)",
                                              QRegularExpression::MultilineOption)
                               .match(ldd.out);
            QVERIFY2(m.hasMatch(), qPrintable(ldd.out));
            // Both sides are made canonical, so a temporary folder reached through a symbolic link
            // does not break the prefix comparison.
            QVERIFY2(QFileInfo(m.captured(1)).canonicalFilePath().startsWith(QDir(m_root.path()).canonicalPath()),
                     qPrintable(m.captured(1)));
        }
        // No search path of its own: under /usr it would only repeat the
        // system's, and lintian counts any as a fault.
        for (const QString &file : QStringList{binary} + own) {
            // The binary is already a full path, while the entries of own are bare library names
            // found in the root's library folder.
            const QString path = file == binary ? file : Root("/usr/" + LibDir + "/" + file);
            const ProgramRun d = RunProgram("readelf", {"-d", path});
            QVERIFY2(d.ok(), d.describe("readelf"));
            QVERIFY2(!d.out.contains("Library runpath") && !d.out.contains("Library rpath"), qPrintable(path + d.out));
        }
    }

    void programStartsFromTheRoot()
    {
        // The window drawn offscreen proves the program, its libraries and
        // Qt's plugins come together from the installed tree.
        QTemporaryDir home, out;
        // --screenshots writes its images into out. Only one named image is checked, and it must
        // be non-empty.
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
        // The version may appear on either stream, but both licence lines are required on standard
        // output.
        QVERIFY2((run.out + run.err).contains(Version), qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains("GNU GPL, version 3 or later") && run.out.contains("GNU LGPL, version 3 or later"),
                 qPrintable(run.out));
    }

    void desktopEntryAndAppStreamPassTheirValidators()
    {
        const ProgramRun desktop = RunProgram(
            "desktop-file-validate", {Root("/usr/share/applications/org.dorvik.Dorvik.desktop")});
        // desktop-file-validate must exit cleanly and also print nothing, so mere hints fail this
        // check too.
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
        // Exec names the bare program, found on PATH, and Icon matches the dorvik.svg and
        // dorvik.png names checked under hicolor.
        QVERIFY(text.contains(QRegularExpression("^Exec=Dorvik$", QRegularExpression::MultilineOption)));
        QVERIFY(text.contains(QRegularExpression("^Icon=dorvik$", QRegularExpression::MultilineOption)));
        QVERIFY(QFileInfo(Root("/usr/bin/Dorvik")).isExecutable());
    }

    void controlsBuildIntoAnotherProgram()
    {
        QTemporaryDir build;
        // Passed as CMAKE_PREFIX_PATH, so find_package finds the Config.cmake files under the
        // root's library folder and not the host's.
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
        // main.cpp prints the panel text it set, "installed", and the percent value it set, 42, so
        // this shows both controls stored and returned their values.
        QCOMPARE(run.out.trimmed(), QStringLiteral("controls: installed 42"));
        // This ldd run has no headless environment, so a match under the root shows the built
        // consumer itself records where the root's library is.
        const ProgramRun ldd = RunProgram("ldd", {consumer});
        QVERIFY2(ldd.out.contains(prefix + "/" + LibDir + "/libpanelstrip.so." + Major), qPrintable(ldd.out));
    }

    void aptAcceptsThePackage()
    {
        // A simulation only: apt resolves the package's dependencies against
        // the archive and installs nothing.
        QStringList args{"-s", "--no-install-recommends", "install"};
        // All four packages are given together, so the exact-version dependencies between them
        // resolve within this set.
        args << m_debs.values();
        const ProgramRun run = RunProgram("apt-get", args, QProcessEnvironment::systemEnvironment(), 120000);
        if (!run.finished && run.err.contains("No such file"))
            QSKIP("apt-get is not available");
        // Another apt or dpkg process holding the lock says nothing about the packages, so the
        // test is skipped rather than failed.
        if (run.err.contains("Could not get lock"))
            QSKIP("apt is busy on this machine");
        QVERIFY2(run.ok(), run.describe("apt-get -s install"));
        // Either apt would install this version, or the package is already installed at its newest
        // version.
        QVERIFY2(run.out.contains("Inst dorvik (" + Version) || run.out.contains("dorvik is already the newest"),
                 qPrintable(run.out.right(2000)));
    }
};

// A console application with no GUI. The programs under test run as separate processes, on the
// offscreen platform where they show windows.
QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
