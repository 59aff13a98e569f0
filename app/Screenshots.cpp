#include "Screenshots.h"

#include "AppState.h"
#include "CatalogueArt.h"
#include "IconCatalogue.h"
#include "MainWiring.h"
#include "QtSerialDevice.h"
#include "RecordEditors.h"
#include "SampleDatabase.h"
#include "Settings.h"
#include "VirtualClock.h"
#include "RouteTab.h"
#include "frmAbout.h"
#include "frmConfigConnections.h"
#include "frmEditRoute.h"
#include "frmLoadingData.h"
#include "MainConst.h"
#include "Twips.h"
#include "frmMain.h"

#include <QComboBox>
#include <QRadioButton>
#include <QCoreApplication>
#include <QLineEdit>
#include <QToolButton>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>

namespace {

bool Save(QWidget *widget, const QDir &folder, const QString &name)
{
    QCoreApplication::processEvents();
    const QString path = folder.filePath(name);
    if (!widget || !widget->grab().save(path)) {
        QTextStream(stderr) << "screenshots: could not write " << path << "\n";
        return false;
    }
    return true;
}

// Every catalogue icon side by side with its number, at `scale` times the
// editor's size, for judging the set by eye.
bool SaveIconSheet(const QDir &folder, qreal scale)
{
    const int columns = 8;
    const QSize icon(32, 32);
    const QSize cell = icon + QSize(16, 18);
    const int rows = int((IconCatalogue::Icons.size() + columns - 1) / columns);
    QImage sheet(QSize(columns * cell.width(), rows * cell.height()) * scale, QImage::Format_ARGB32);
    sheet.setDevicePixelRatio(scale);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    QFont font = p.font();
    font.setPixelSize(9);
    p.setFont(font);
    for (int i = 0; i < int(IconCatalogue::Icons.size()); ++i) {
        const int number = IconCatalogue::Icons[i].number;
        const QPoint at((i % columns) * cell.width() + 8, (i / columns) * cell.height() + 3);
        CatalogueArt::Icon(number).paint(&p, QRect(at, icon));
        p.setPen(Qt::black);
        p.drawText(QRect(at + QPoint(-8, icon.height()), QSize(cell.width(), 14)), Qt::AlignCenter,
                   QString::number(number));
    }
    p.end();
    const QString path = folder.filePath(QStringLiteral("icons-%1x.png").arg(scale));
    if (!sheet.save(path)) {
        QTextStream(stderr) << "screenshots: could not write " << path << "\n";
        return false;
    }
    return true;
}

} // namespace

int Screenshots::Run(const QString &folderPath)
{
    QDir folder(folderPath);
    if (!folder.mkpath(QStringLiteral("."))) {
        QTextStream(stderr) << "screenshots: cannot create " << folderPath << "\n";
        return 1;
    }
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    Settings settings(home.filePath(QStringLiteral("Dorvik.conf")));
    VirtualClock clock;
    AppState state;
    frmMain frm(clock, settings, state);
    frm.setEndProgram([] {});
    frm.setDocumentOpener([](const QUrl &) { return false; });
    // The real machinery with no port chosen: the panels show what a user
    // sees before choosing a port, and nothing is opened.
    MainWiring wiring(frm, clock, state, settings, QtSerialDevice::factory());
    frm.Form_Load();
    frm.show();

    bool ok = true;
    auto *tabs = frm.findChild<QTabWidget *>(QStringLiteral("SSTab1"));
    if (!tabs)
        return 1;

    // Before anything was read.
    tabs->setCurrentIndex(1);
    ok &= Save(&frm, folder, QStringLiteral("main-1-engine-nodata.png"));
    tabs->setCurrentIndex(0);

    // Every kind read, as the end of a load leaves it.
    const QByteArray sample = basesim::SampleDatabase::Build();
    std::copy(sample.begin(), sample.begin() + std::min<qsizetype>(sample.size(), AppConst::ImageSize),
              state.image.begin());
    RecordEditors &editors = frm.Editors();
    for (int k = 0; k < RecordKindCount; ++k) {
        state.setLoaded(RecordKind(k), true);
        editors.InitData(RecordKind(k));
    }
    const auto type = [&frm](const char *box, const QString &text) {
        if (auto *edit = frm.findChild<QLineEdit *>(QLatin1String(box)))
            edit->setText(text);
    };
    type("tbEngineNum", QStringLiteral("1"));   // a diesel with ditch lights and hazard keys
    type("tbTrainNum", QStringLiteral("3"));    // three units
    type("tbRouteNum", QStringLiteral("2"));    // three components

    static const char *const tabFiles[] = {"main-0-maintenance.png", "main-1-engine.png",
                                           "main-2-train.png",       "main-3-acc.png",
                                           "main-4-switch.png",      "main-5-route.png",
                                           "main-6-base.png"};
    for (int i = 0; i < tabs->count() && i < 7; ++i) {
        tabs->setCurrentIndex(i);
        // The tab shows its train afresh; then the middle unit's engine.
        if (i == 2) {
            if (auto *unit = frm.findChild<QToolButton *>(QStringLiteral("cmdTrEngine_14")))
                unit->click();
        }
        ok &= Save(&frm, folder, QLatin1String(tabFiles[i]));
    }

    // The same enlarged, debug text shown: the space goes to the debug text
    // and the records keep their natural width.
    const QSize first = frm.size();
    frm.resize(Twips::toPixels(MainConst::EnlargedWidth), Twips::toPixels(MainConst::EnlargedHeight));
    for (int i = 0; i < tabs->count() && i < 7; ++i) {
        tabs->setCurrentIndex(i);
        ok &= Save(&frm, folder, QStringLiteral("enlarged-") + QLatin1String(tabFiles[i]).mid(5));
    }
    frm.resize(first);

    // Changes not saved yet: a new name and another pair of lights.
    tabs->setCurrentIndex(1);
    type("tbEngineName", QStringLiteral("ASHFORD FREIGHT GP9 B"));
    if (auto *left = frm.findChild<QComboBox *>(QStringLiteral("cbTSDBLeft"))) {
        left->setCurrentIndex(left->findText(QStringLiteral("Ground Lights")));
        emit left->activated(left->currentIndex());
    }
    ok &= Save(&frm, folder, QStringLiteral("main-1-engine-edited.png"));

    // The route editor on the route's first component.
    tabs->setCurrentIndex(5);
    editors.route().cmdRtEngine_Click(0);
    if (frmEditRoute *editor = editors.route().EditorWindow()) {
        ok &= Save(editor, folder, QStringLiteral("route-editor.png"));
        editor->close();
    } else {
        ok = false;
    }

    // Configure Connections with a port list as a USB adapter gives it; the
    // search stays on this machine and nothing is opened.
    {
        using Entry = PortInventory::PortEntry;
        frmConfigConnections dialog(
            frm, clock, state, settings, SearchSetup::LoopbackOnly({QStringLiteral("127.0.0")}),
            [] {
                return QList<Entry>{Entry{1, QStringLiteral("/dev/ttyUSB0"), QStringLiteral("FT232R USB UART"), true, {}, {}},
                                    Entry{2, QStringLiteral("/dev/ttyS0"), {}, true, {}, {}}};
            },
            &frm);
        dialog.Form_Load();
        dialog.show();
        ok &= Save(&dialog, folder, QStringLiteral("connections-serial.png"));
        if (auto *wifi = dialog.findChild<QRadioButton *>(QStringLiteral("optConnectMode_1")))
            wifi->click();
        ok &= Save(&dialog, folder, QStringLiteral("connections-wifi.png"));
        dialog.hide();
    }

    tabs->setCurrentIndex(0);
    ok &= Save(&frm, folder, QStringLiteral("debug-folded.png"));
    frm.cmdDebugDetail_Click();
    tabs->setCurrentIndex(1);
    ok &= Save(&frm, folder, QStringLiteral("debug-open.png"));
    frm.cmdDebugDetail_Click();
    tabs->setCurrentIndex(0);

    frm.mnuHelAbout_Click();
    ok &= Save(frm.AboutBox(), folder, QStringLiteral("about.png"));

    frmLoadingData popup(&frm);
    popup.Form_Load(QStringLiteral("Engine"));
    popup.show();
    ok &= Save(&popup, folder, QStringLiteral("loading.png"));
    popup.UnloadForm();

    ok &= SaveIconSheet(folder, 1.0);
    ok &= SaveIconSheet(folder, 2.0);

    return ok ? 0 : 1;
}
