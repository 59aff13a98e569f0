// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's periphery: the debug text bound, the fold of the debug
// panel, the about box, the help command, the loading popup, the form's
// controls as the rest of the program addresses them by name.

#include "DebugLog.h"
#include "MainConst.h"
#include "MainFixture.h"
#include "RecordEditors.h"
#include "ScriptedHost.h"
#include "ShellDocument.h"
#include "Twips.h"
#include "frmAbout.h"
#include "frmLoadingData.h"
#include "Percent.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QFileDialog>
#include <QTreeView>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include "enhStatusBar.h"
#include <QTabWidget>
#include <QtTest>

// Qt Test cases that build a fresh MainFixture per slot, reach the main window as f.frm, and check
// its peripheral behaviour: the bounded debug text and its copy to the log, the fold of the debug
// panel by window height, the about box, finding and opening the guide, the modal loading popup,
// and the Host interface that addresses controls by name. Data-driven slots pair a _data function
// with QFETCH calls in the same column order, so each row runs the slot once with its own fixture
// and no state carries between rows. Where a real dialog or desktop call would block, the test
// injects a provider, presenter, opener or clock instead. processEvents is called wherever the
// text box or layout is updated later rather than at once.
class TestMainPeriphery : public QObject {
    Q_OBJECT
private slots:
    // Rows run from one character up past the drop amount, so both the case where the excess
    // always equals DebugDrop and the case where a single piece exceeds it are exercised.
    void debugTextStaysBounded_data()
    {
        QTest::addColumn<int>("pieceSize");
        QTest::newRow("single bytes") << 1;
        QTest::newRow("short lines") << 37;
        QTest::newRow("long pieces") << 1000;
        QTest::newRow("pieces of 4096") << 4096;
        QTest::newRow("pieces longer than the drop") << 5000;
    }
    void debugTextStaysBounded()
    {
        QFETCH(int, pieceSize);
        MainFixture f;
        // Integer division; three bounds' worth of text plus five pieces guarantees the text
        // crosses MaxDebugText several times for every row, e.g. a piece size of 1 gives 3 *
        // MaxDebugText + 5 appends.
        const int rounds = 3 * MainConst::MaxDebugText / pieceSize + 5;
        bool dropped = false;
        for (int i = 0; i < rounds; ++i) {
            const QString piece(pieceSize, QChar(u'A' + i % 26));
            const QString before = f.frm->DebugText();
            f.frm->UpdateWindow(piece);
            const QString after = f.frm->DebugText();
            // Trimming is decided on the text as it was before the append, so the text may
            // overshoot the bound by at most one whole piece.
            QVERIFY2(after.size() <= MainConst::MaxDebugText + pieceSize, qPrintable(QString::number(i)));
            // Expected model: nothing is dropped until the text already exceeds the bound, then
            // the front loses DebugDrop characters or the whole excess if that is larger, and the
            // new piece is appended intact.
            if (before.size() > MainConst::MaxDebugText) {
                // Example: if before is MaxDebugText + 5000 long, drop is max(DebugDrop, 5000);
                // with one-character pieces the excess is 1, so drop is DebugDrop.
                const int drop = std::max(MainConst::DebugDrop, int(before.size()) - MainConst::MaxDebugText);
                // Because every text stays within MaxDebugText + pieceSize, the excess before an
                // append is at most pieceSize, so when pieceSize <= DebugDrop the maximum is
                // always DebugDrop itself.
                if (pieceSize <= MainConst::DebugDrop)
                    QCOMPARE(drop, MainConst::DebugDrop); // the oldest 4096, in one step
                QVERIFY(after == before.mid(drop) + piece);
                dropped = true;
            } else {
                QVERIFY(after == before + piece);
            }
            if (i % 97 == 0)
                QCoreApplication::processEvents(); // the box catches up now and then
        }
        // Proves the trimming branch ran at least once for every row, not only plain appends.
        QVERIFY(dropped);

        // The text box shows exactly the bounded text, its caret at the end.
        QCoreApplication::processEvents();
        // After the last event pass the widget must hold exactly the trimmed text, so trimming has
        // to reach the box as well as DebugText.
        auto *box = f.frm->findChild<QPlainTextEdit *>("tbResponse");
        QVERIFY(box->toPlainText() == f.frm->DebugText());
        QVERIFY(box->textCursor().atEnd());
    }

    // The saved log turns CRLF into LF and stamps each non-empty line, while an empty first line
    // gets no stamp; "Rx: 03" continues the line opened by the first piece's trailing break, so it
    // gets one stamp.
    void debugTextGoesToTheLogAndSaveDebugLogCopiesIt()
    {
        // The log holds what the panel was given, no more; "Save Debug
        // Log..." in the Help menu writes it where the user chooses.
        QTemporaryDir dir;
        MainFixture f;
        DebugLog log;
        // A fixed clock makes every stamp the same known text, so the file can be compared byte
        // for byte.
        log.setNow([] { return QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9, 10)); });
        QVERIFY(log.OpenRun(dir.filePath(QStringLiteral("log"))));
        f.frm->setDebugLog(&log);
        f.frm->UpdateWindow(QStringLiteral("\r\nTx: 01 02\r\n"));
        f.frm->UpdateWindow(QStringLiteral("Rx: 03"));
        const QString target = dir.filePath(QStringLiteral("sent.log"));
        QList<FileDialogRequest> asked;
        // Records each request and answers only save requests with the target; any other request
        // gets an empty string.
        f.frm->setFileDialogProvider([&](bool save, const FileDialogRequest &request) {
            asked << request;
            return save ? target : QString();
        });
        QAction *item = f.frm->findChild<QAction *>(QStringLiteral("mnuHelSaveLog"));
        QVERIFY(item);
        QCOMPARE(item->text(), QStringLiteral("Save Debug Log..."));
        const QList<QAction *> menu = f.frm->findChild<QMenu *>(QStringLiteral("mnuHelp"))->actions();
        // The save item must be placed after the help item in the Help menu.
        QVERIFY(menu.indexOf(item) > menu.indexOf(f.frm->findChild<QAction *>(QStringLiteral("mnuHelHelp"))));
        item->trigger();
        QCOMPARE(asked.size(), 1);
        // The suggested file name is the current log file's own name.
        QCOMPARE(asked[0].initialFile, QFileInfo(log.path()).fileName());
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray t = "2026-05-06 07:08:09.010 ";
        QCOMPARE(saved.readAll(), QByteArray("\n" + t + "Tx: 01 02\n" + t + "Rx: 03"));
        // The panel itself keeps the CRLF breaks and carries no stamps.
        QCOMPARE(f.frm->DebugText(), QStringLiteral("\r\nTx: 01 02\r\nRx: 03"));
    }

    // No debug log is attached here, and the target lies in folders that do not exist, so writing
    // fails; the presenter records the message instead of showing a box.
    void saveDebugLogFailureIsTold()
    {
        QTemporaryDir dir;
        MainFixture f;
        f.frm->UpdateWindow(QStringLiteral("no log file this run\r\n"));
        const QString target = dir.filePath(QStringLiteral("missing/folder/x.log"));
        f.frm->setFileDialogProvider([&](bool, const FileDialogRequest &) { return target; });
        QStringList shown;
        QList<MsgIcon> icons;
        f.frm->setMessagePresenter([&](frmMain::MessageKind, const QString &text, const QString &, MsgIcon icon) {
            shown << text;
            icons << icon;
            return true;
        });
        f.frm->mnuHelSaveLog_Click();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(icons.first(), MsgIcon::Critical);
        // The message is the sentence, a lone CR, then the chosen path; anything after the path is
        // not checked.
        QVERIFY(shown[0].startsWith(QStringLiteral("The debug log was not saved.\r") + target));
        // Without a log file the panel's own text is what is saved.
        const QString other = dir.filePath(QStringLiteral("panel.log"));
        f.frm->setFileDialogProvider([&](bool, const FileDialogRequest &) { return other; });
        f.frm->mnuHelSaveLog_Click();
        QFile saved(other);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("no log file this run\r\n"));
    }

    // A long file name in a non-native dialog must get a name column at least as wide as the
    // name's pixel width; FitFileDialogColumns is applied before show.
    void fileDialogColumnsFitTheirContents()
    {
        QTemporaryDir dir;
        const QString longName = QStringLiteral("Database backup of the club layout before the winter show 2026.hex");
        QFile file(QDir(dir.path()).filePath(longName));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QFileDialog dialog(nullptr, QStringLiteral("Open"), dir.path(), QStringLiteral("All files (*)"));
        // Only the non-native dialog has the internal QTreeView named "treeView" that the test
        // inspects.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        frmMain::FitFileDialogColumns(dialog);
        dialog.show();
        auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
        QVERIFY(view);
        const int nameWidth = view->fontMetrics().horizontalAdvance(longName);
        // QTRY_VERIFY retries because the file system model fills the view asynchronously after
        // show.
        QTRY_VERIFY(view->columnWidth(0) >= nameWidth);
        dialog.reject();
    }

    // appendDebug stores CRLF unchanged, while the plain text box reports each break as a single
    // LF.
    void debugTextShowsLineBreaks()
    {
        MainFixture f;
        f.frm->appendDebug("r\r\nRetry authentication\r\n");
        f.frm->appendDebug("w");
        QCOMPARE(f.frm->DebugText(), QStringLiteral("r\r\nRetry authentication\r\nw"));
        QCoreApplication::processEvents();
        QCOMPARE(f.frm->findChild<QPlainTextEdit *>("tbResponse")->toPlainText(),
                 QStringLiteral("r\nRetry authentication\nw"));
    }

    // Heights are in twips; the first click goes to the other height class, decided by a line
    // between 9990 and 10005: 9990 and below unfold to 11175, 10005 and above fold to 7860, and
    // the second click always returns to the opposite one.
    void detailTwiceReturnsToTheHeightClass_data()
    {
        QTest::addColumn<int>("startTwips");
        QTest::addColumn<int>("afterOne");
        QTest::addColumn<int>("afterTwo");
        QTest::newRow("folded") << 7860 << 11175 << 7860;
        QTest::newRow("unfolded") << 11175 << 7860 << 11175;
        QTest::newRow("user made it 9000") << 9000 << 11175 << 7860;
        QTest::newRow("just under the line") << 9990 << 11175 << 7860;
        QTest::newRow("just over the line") << 10005 << 7860 << 11175;
        QTest::newRow("user made it 12000") << 12000 << 7860 << 11175;
    }
    void detailTwiceReturnsToTheHeightClass()
    {
        QFETCH(int, startTwips);
        QFETCH(int, afterOne);
        QFETCH(int, afterTwo);
        MainFixture f;
        f.frm->resize(f.frm->width(), Twips::toPixels(startTwips));
        // Confirms the window accepted the start height rather than clamping it, so the click
        // really starts from that height.
        QCOMPARE(f.frm->height(), Twips::toPixels(startTwips));
        auto *detail = f.frm->findChild<QPushButton *>("cmdDebugDetail");
        QCOMPARE(detail->text(), QStringLiteral("detail"));
        detail->click();
        QCOMPARE(f.frm->height(), Twips::toPixels(afterOne));
        detail->click();
        QCOMPARE(f.frm->height(), Twips::toPixels(afterTwo));
    }

    void foldedWindowHidesTheDebugTextButNotTheDetailButton()
    {
        MainFixture f;
        // Form_Load and an exposed window are needed for real layout geometry and visibility.
        f.frm->Form_Load();
        f.frm->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.frm.get()));
        QWidget *bar = f.frm->StatusBar();
        auto *detail = f.frm->findChild<QWidget *>("cmdDebugDetail");
        auto *text = f.frm->findChild<QWidget *>("tbResponse");
        // Both helpers map a widget's edge into window coordinates so positions can be compared
        // across parents.
        auto bottomOf = [&](QWidget *w) { return w->mapTo(f.frm.get(), QPoint(0, w->height())).y(); };
        auto topOf = [&](QWidget *w) { return w->mapTo(f.frm.get(), QPoint(0, 0)).y(); };
        QCOMPARE(f.frm->height(), Twips::toPixels(MainConst::HeightFolded));
        QVERIFY(detail->isVisible());
        // When folded, the detail button must stay fully above the status bar.
        QVERIFY(bottomOf(detail) <= topOf(bar));
        QVERIFY(!text->isVisible());
        f.frm->cmdDebugDetail_Click();
        QCoreApplication::processEvents();
        QVERIFY(text->isVisible());
        QVERIFY(bottomOf(text) <= topOf(bar));
        // The status bar ends at the window's bottom edge.
        QCOMPARE(bottomOf(bar), f.frm->height());
        f.frm->cmdDebugDetail_Click();
        QCoreApplication::processEvents();
        QCOMPARE(f.frm->height(), Twips::toPixels(MainConst::HeightFolded));
        QVERIFY(!text->isVisible());
    }

    // The panel text is shown purely by height: below the line hidden, on or above it shown,
    // whatever caused the resize.
    void debugTextFollowsTheHeightOnEveryResize_data()
    {
        QTest::addColumn<int>("twips");
        QTest::addColumn<bool>("shown");
        QTest::newRow("folded") << MainConst::HeightFolded << false;
        QTest::newRow("just under the line") << 9985 << false;
        QTest::newRow("on the line") << 10005 << true;
        QTest::newRow("unfolded") << MainConst::HeightUnfolded << true;
        QTest::newRow("tall") << 15000 << true;
    }
    void debugTextFollowsTheHeightOnEveryResize()
    {
        QFETCH(int, twips);
        QFETCH(bool, shown);
        MainFixture f;
        f.frm->Form_Load();
        f.frm->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.frm.get()));
        auto *text = f.frm->findChild<QWidget *>("tbResponse");
        // There and back by dragging, no "detail" involved.
        for (int h : {twips, MainConst::HeightFolded, twips}) {
            f.frm->resize(f.frm->width(), Twips::toPixels(h));
            QCoreApplication::processEvents();
            QCOMPARE(f.frm->height(), Twips::toPixels(h));
            QCOMPARE(text->isVisible(), h == twips ? shown : false);
        }
        // The folded window's minimum lets both height classes return.
        QVERIFY(f.frm->minimumSizeHint().height() <= Twips::toPixels(MainConst::HeightFolded));
    }

    // With AfterFirstPaint the record tabs do not exist until BuildTabs runs; tbEngineName is used
    // as the marker of their presence.
    void recordTabsLeaveTheMinimumAlone()
    {
        // The record tabs are built after the first paint; the window does
        // not change its minimum under the user's eyes.
        MainFixture f(QStringList{}, frmMain::RecordTabs::AfterFirstPaint);
        f.frm->Form_Load();
        f.frm->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.frm.get()));
        const QSize before = f.frm->minimumSize();
        const QSize size = f.frm->size();
        QVERIFY(f.frm->findChild<QWidget *>("tbEngineName") == nullptr);
        f.frm->Editors().BuildTabs();
        QCoreApplication::processEvents();
        QVERIFY(f.frm->findChild<QWidget *>("tbEngineName") != nullptr);
        // Building the tabs later must leave both the minimum size and the current size untouched.
        QCOMPARE(f.frm->minimumSize(), before);
        QCOMPARE(f.frm->size(), size);
    }

    // The revision appears only when nonzero; the minor number is always shown, even when zero.
    void aboutVersionText_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("revision");
        QTest::addColumn<QString>("text");
        QTest::newRow("2.0.0") << 2 << 0 << 0 << "Version 2.0";
        QTest::newRow("2.0.3") << 2 << 0 << 3 << "Version 2.0.3";
        QTest::newRow("2.1.0") << 2 << 1 << 0 << "Version 2.1";
        QTest::newRow("10.12.7") << 10 << 12 << 7 << "Version 10.12.7";
    }
    void aboutVersionText()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, revision);
        QFETCH(QString, text);
        QCOMPARE(frmAbout::VersionText(major, minor, revision), text);
    }

    void aboutBoxIsModelessAndShowsTheBuildVersion()
    {
        MainFixture f;
        f.frm->show();
        f.frm->findChild<QAction *>("mnuHelAbout")->trigger();
        // QPointer becomes null if the box is deleted, which the final check allows for.
        QPointer<frmAbout> about = f.frm->AboutBox();
        QVERIFY(about);
        QVERIFY(about->isVisible());
        QVERIFY(!about->isModal());
        QCOMPARE(about->windowTitle(), QStringLiteral("About Dorvik"));
        QCOMPARE(about->findChild<QLabel *>("lblVersion")->text(),
                 frmAbout::VersionText(DORVIK_VERSION_MAJOR, DORVIK_VERSION_MINOR, DORVIK_VERSION_PATCH));
        QCOMPARE(about->findChild<QLabel *>("lblGeneral")->text(), QStringLiteral("DORVIK"));

        f.frm->mnuHelAbout_Click();
        // A second request reuses the open box rather than creating another.
        QCOMPARE(f.frm->AboutBox(), about.data());

        about->findChild<QPushButton *>("cmdOK")->click();
        // OK may either hide the box or delete it; both pass.
        QVERIFY(!about || !about->isVisible());
    }

    // Three outcomes: a missing file never reaches the opener, a failed opener produces the error
    // box, and success shows nothing.
    void helpFailureIsReported_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<bool>("desktopOpens");
        QTest::addColumn<QString>("message");
        QTest::newRow("guide missing") << false << true << "File not found";
        QTest::newRow("no program for PDF") << true << false << "No application is associated with this file type.";
        QTest::newRow("opened") << true << true << "";
    }
    void helpFailureIsReported()
    {
        QFETCH(bool, fileExists);
        QFETCH(bool, desktopOpens);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString guide = dir.filePath(MainConst::GuideFileName);
        if (fileExists) {
            QFile file(guide);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QList<QUrl> asked;
        ScriptedHost host;
        // ShellOpenDocument reports through the scripted host and asks the supplied opener; its
        // result is true only on success.
        const bool opened = ShellDocument::ShellOpenDocument(host, guide, [&](const QUrl &url) {
            asked << url;
            return desktopOpens;
        });
        QCOMPARE(opened, message.isEmpty());
        // The opener is asked only when the file exists, with the file's local URL.
        QCOMPARE(asked, fileExists ? QList<QUrl>{QUrl::fromLocalFile(guide)} : QList<QUrl>{});
        if (message.isEmpty()) {
            QVERIFY(host.messages.empty());
        } else {
            QCOMPARE(host.messages.size(), size_t(1));
            QCOMPARE(host.messages[0].text, message);
            QCOMPARE(host.messages[0].title, QStringLiteral("DVK Help File"));
            QCOMPARE(host.messages[0].icon, MsgIcon::Critical);
        }
    }

    // The program's folder is searched before the data folder; when neither has the guide, the
    // path still names the program folder's copy.
    void helpLooksNextToTheProgramThenInTheDataFolder_data()
    {
        QTest::addColumn<bool>("besideProgram");
        QTest::addColumn<bool>("inDataFolder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("build tree") << true << false << "program";
        QTest::newRow("installed tree") << false << true << "data";
        QTest::newRow("both: the program's own wins") << true << true << "program";
        QTest::newRow("neither: named where it belongs") << false << false << "program";
    }
    void helpLooksNextToTheProgramThenInTheDataFolder()
    {
        QFETCH(bool, besideProgram);
        QFETCH(bool, inDataFolder);
        QFETCH(QString, expected);
        QTemporaryDir root;
        const QDir program(root.filePath("program")), data(root.filePath("data"));
        QVERIFY(program.mkpath(".") && data.mkpath("."));
        // Creates the guide only in the folders the row wants; the short-circuit skips opening
        // when it is not wanted.
        for (const auto &[wanted, dir] : {std::pair{besideProgram, program}, std::pair{inDataFolder, data}}) {
            QFile guide(dir.filePath(MainConst::GuideFileName));
            QVERIFY(!wanted || guide.open(QIODevice::WriteOnly));
        }
        MainFixture f;
        f.frm->setGuideFolders({program.path(), data.path()});
        QList<QUrl> asked;
        f.frm->setDocumentOpener([&](const QUrl &url) {
            asked << url;
            return true;
        });
        QStringList shown;
        f.frm->setMessagePresenter([&](frmMain::MessageKind, const QString &text, const QString &, MsgIcon) {
            shown << text;
            return true;
        });
        f.frm->findChild<QAction *>("mnuHelHelp")->trigger();
        // This literal must match MainConst::GuideFileName, or the found rows would fail.
        const QString guide = QDir(root.filePath(expected)).filePath("Dorvik User's Guide.pdf");
        QCOMPARE(f.frm->GuidePath(), guide);
        const bool found = besideProgram || inDataFolder;
        QCOMPARE(asked, found ? QList<QUrl>{QUrl::fromLocalFile(guide)} : QList<QUrl>{});
        // Only the case with no guide anywhere reports "File not found".
        QCOMPARE(shown, found ? QStringList{} : QStringList{"File not found"});
    }

    void helpLooksInTheInstalledDataFolderByDefault()
    {
        const QStringList folders = frmMain::DefaultGuideFolders();
        QVERIFY(folders.size() >= 2);
        const QDir program(QCoreApplication::applicationDirPath());
        QCOMPARE(folders[0], program.path());
        // The second default folder is the cleaned share path one level above the program
        // directory.
        QCOMPARE(folders[1], QDir::cleanPath(program.filePath("../share/dorvik")));
    }

    // No presenter is set, so a real modal QMessageBox appears; the zero-delay timer fires inside
    // the box's own event loop, reads it and accepts it so mnuHelHelp_Click returns.
    void helpFailureShowsACriticalBoxOnTheWindow()
    {
        MainFixture f;
        f.frm->show();
        QTemporaryDir folder;
        QFile guide(QDir(folder.path()).filePath(MainConst::GuideFileName));
        QVERIFY(guide.open(QIODevice::WriteOnly));
        f.frm->setGuideFolders({folder.path()});
        f.frm->setDocumentOpener([](const QUrl &) { return false; });
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // If no modal box is up, nothing is captured and the comparisons below fail.
            if (!box)
                return;
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            box->accept();
        });
        f.frm->mnuHelHelp_Click();
        QCOMPARE(title, QStringLiteral("DVK Help File"));
        QCOMPARE(text, QStringLiteral("No application is associated with this file type."));
        QCOMPARE(icon, QMessageBox::Critical);
    }

    // f.clock is a controllable clock whose timers run inside showLoadingPopup's wait, which only
    // returns after unloadLoadingPopup.
    void loadingPopupWaitsForTheLoadToEnd_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("Engine") << "Engine";
        QTest::newRow("Route") << "Route";
    }
    void loadingPopupWaitsForTheLoadToEnd()
    {
        QFETCH(QString, kind);
        MainFixture f;
        f.frm->show();
        // The load ends 250 ms later, from a timer running inside the wait.
        auto end = f.clock.createTimer("loadEnds");
        bool shownModal = false;
        QString shownText;
        end->setHandler([&] {
            // Disabling first makes the handler run once.
            end->setEnabled(false);
            frmLoadingData *popup = f.frm->LoadingPopup();
            // Visibility and modality are read inside the handler, since the popup is shown only
            // during the wait.
            shownModal = popup && popup->isVisible() && popup->windowModality() == Qt::ApplicationModal;
            shownText = popup ? popup->DisplayText() : QString();
            f.frm->unloadLoadingPopup();
        });
        end->setInterval(250);
        end->setEnabled(true);

        const int64_t start = f.clock.nowMs();
        f.frm->showLoadingPopup(kind);
        // The fixture's clock advances by exactly the timer's interval, so the wait ends with the
        // load and not before.
        QCOMPARE(f.clock.nowMs() - start, int64_t(250));
        QVERIFY(shownModal);
        QCOMPARE(shownText, "Loading " + kind + " Data...");
        // The popup object outlives the wait but is hidden.
        QVERIFY(!f.frm->LoadingPopup()->isVisible());
    }

    void loadingPopupCannotBeClosedByHand()
    {
        frmLoadingData popup;
        popup.Form_Load("Base");
        popup.show();
        // close() is refused and reject(), as Escape would call it, is ignored; only UnloadForm
        // hides the popup.
        QVERIFY(!popup.close());
        popup.reject();
        QVERIFY(popup.isVisible());
        popup.UnloadForm();
        QVERIFY(!popup.isVisible());
    }

    void tabStripHasItsSevenTabs()
    {
        MainFixture f;
        auto *tabs = f.frm->findChild<QTabWidget *>("SSTab1");
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        // Titles are checked in tab order.
        QCOMPARE(titles, (QStringList{"Maintenance", "Engine Data", "Train Data", "Acc Data", "Switch Data",
                                      "Route Data", "Base Data"}));
    }

    void tabClickReportsThePreviousTab()
    {
        MainFixture f;
        QList<QPair<int, int>> clicks; // (previous, current)
        auto *tabs = f.frm->findChild<QTabWidget *>("SSTab1");
        // The hook receives the previous index, while the tab widget already reports the new one;
        // the strip starts on tab 0.
        f.frm->hooks().SSTab1_Click = [&](int previous) { clicks << qMakePair(previous, tabs->currentIndex()); };
        tabs->setCurrentIndex(3);
        tabs->setCurrentIndex(1);
        QCOMPARE(clicks, (QList<QPair<int, int>>{{0, 3}, {3, 1}}));
    }

    // Rows without a back colour are not tested for it.
    void controlsByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("designCaption");
        QTest::addColumn<bool>("hasBackColor");
        QTest::newRow("maintenance button") << "cmdDatabaseBackup" << "Backup Database" << true;
        QTest::newRow("restore button") << "cmdDatabaseRestore" << "Restore Database" << true;
        QTest::newRow("hx button") << "cmdMakeHxModule" << "Make HX Module" << true;
        QTest::newRow("base module button") << "cmdMakeBaseModule" << "Make Base Module" << true;
        QTest::newRow("single engine module") << "cmdMemModule" << "Make Single Engine Module" << true;
        QTest::newRow("reload menu item (hidden)") << "mnuFilReloadData" << "Reload Engine Data" << false;
        QTest::newRow("exit") << "mnuFilExit" << "E&xit" << false;
        QTest::newRow("communications") << "mnuConComPort" << "Communications..." << false;
        QTest::newRow("speed submenu") << "ComCommunicationsSpeed" << "Com Speed" << false;
        QTest::newRow("help") << "mnuHelHelp" << "&How to use DVK..." << false;
        QTest::newRow("about") << "mnuHelAbout" << "&About DVK..." << false;
        QTest::newRow("no-data frame") << "frmNoRouteDataAvailable" << "" << true;
        QTest::newRow("no-data label") << "lblNoTrainDataAvailable" << "No Data Available" << true;
        QTest::newRow("engine no-data label") << "lblNoDataAvailable" << "No Data Available" << true;
        QTest::newRow("retry button") << "cmdReloadBaseData" << "Retry Load From Base..." << true;
        QTest::newRow("debug frame") << "frmDebugStatus" << "Debug Status:" << true;
        // The window itself is addressed by its own name too.
        QTest::newRow("window") << "frmMain" << "DVK" << true;
    }
    void controlsByName()
    {
        QFETCH(QString, name);
        QFETCH(QString, designCaption);
        QFETCH(bool, hasBackColor);
        MainFixture f;
        Host &host = *f.frm;
        QCOMPARE(host.caption(name), designCaption);
        QVERIFY(host.isEnabled(name));

        // A caption with a lone CR must round-trip unchanged.
        host.setCaption(name, "Make Multi- Engine Module\r(3 selected)");
        QCOMPARE(host.caption(name), QStringLiteral("Make Multi- Engine Module\r(3 selected)"));

        host.setEnabled(name, false);
        QVERIFY(!host.isEnabled(name));
        host.setEnabled(name, true);
        QVERIFY(host.isEnabled(name));

        if (hasBackColor) {
            // An invalid QColor means the default colour; LightRed is expected as 255, 192, 192,
            // and setting an invalid colour restores the default.
            QVERIFY(!host.backColor(name).isValid());
            host.setBackColor(name, SharedConst::LightRed());
            QCOMPARE(host.backColor(name), QColor(255, 192, 192));
            host.setBackColor(name, QColor());
            QVERIFY(!host.backColor(name).isValid());
        }
    }

    void menusStartAsTheMaintenanceTabWantsThem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("visible");
        // Initial visibility is the one the Maintenance tab, tab 0, wants.
        QTest::newRow("reload item hidden on tab 0") << "mnuFilReloadData" << false;
        QTest::newRow("its separator too") << "mnuFilLine1" << false;
        QTest::newRow("help separator") << "mnuHelLine" << true;
        QTest::newRow("exit") << "mnuFilExit" << true;
    }
    void menusStartAsTheMaintenanceTabWantsThem()
    {
        QFETCH(QString, name);
        QFETCH(bool, visible);
        MainFixture f;
        auto *action = f.frm->findChild<QAction *>(name);
        QVERIFY(action);
        QCOMPARE(action->isVisible(), visible);
        // setVisible by name must reach the named QAction.
        f.frm->setVisible(name, !visible);
        QCOMPARE(action->isVisible(), !visible);
    }

    void debugOptionsAreTheCheckBoxes()
    {
        MainFixture f;
        // debugOption reads the named check box; all start unchecked and setting one leaves the
        // others alone.
        QVERIFY(!f.frm->debugOption("chkShowFullPDI"));
        f.frm->setChecked("chkShowPDIPings", true);
        QVERIFY(f.frm->debugOption("chkShowPDIPings"));
        QVERIFY(!f.frm->debugOption("chkShowFullPDI"));
    }

    void percentBarLiesOverTheIdleBox()
    {
        MainFixture f;
        f.frm->Form_Load();
        f.frm->show();
        auto *idle = f.frm->findChild<QWidget *>("tbProgressIdle");
        // The percent bar sits exactly where the idle box is.
        QCOMPARE(idle->pos(), f.frm->Percent1()->pos());
        f.frm->setPercentVisible(false);
        QVERIFY(!f.frm->Percent1()->isVisible());
        // The value set while hidden must survive showing the bar again.
        f.frm->setPercent(42);
        f.frm->setPercentVisible(true);
        QCOMPARE(f.frm->Percent1()->Value(), 42);
        const QPoint centre = f.frm->Percent1()->geometry().center();
        // Whatever lies at the bar's centre must be the bar or one of its children, so it is
        // stacked above the idle box.
        QWidget *top = f.frm->Percent1()->parentWidget()->childAt(centre);
        QVERIFY(top == f.frm->Percent1() || f.frm->Percent1()->isAncestorOf(top));
    }
};

// QTEST_MAIN creates the application and runs every private slot; the moc include is needed
// because Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(TestMainPeriphery)
#include "tst_mainPeriphery.moc"
