// SPDX-License-Identifier: GPL-3.0-or-later
// frmMain as the host of the core: message boxes, dialogs, the popup,
// panels, the percent bar and controls addressed by their names.

#include "frmMain.h"

#include "Clock.h"
#include "MainConst.h"
#include "RecordEditors.h"
#include "frmLoadingData.h"
#include "ui_frmMain.h"

#include "Percent.h"
#include "enhStatusBar.h"

#include <QAbstractButton>
#include <QDir>
#include <utility>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QTimer>
#include <QTreeView>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>

namespace {

// The property under which a control keeps the back colour given to it; an
// invalid colour (or none) is the system button face.
constexpr char BackColorProperty[] = "dorvikBackColor";
// A hidden action reports itself disabled; the program asks for the item's
// own Enabled setting, kept here.
constexpr char EnabledProperty[] = "dorvikEnabled";

// Captions go back to the system with its own line ends.
QString FromDisplay(QString text)
{
    // Each newline becomes '\r', so a caption read back has the line ends the program wrote. For
    // example, a label showing "Port\nSpeed" is returned as "Port\rSpeed".
    text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return text;
}

// Exclamation maps to Qt's Warning icon. None and any value not listed fall through to NoIcon.
QMessageBox::Icon ToQt(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Critical:
        return QMessageBox::Critical;
    case MsgIcon::Question:
        return QMessageBox::Question;
    case MsgIcon::Exclamation:
        return QMessageBox::Warning;
    case MsgIcon::Information:
        return QMessageBox::Information;
    case MsgIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}


// A folder that is not an existing directory is taken as a file path, and its parent folder is
// used instead. For example, initialFolder "/data/backups/old.bak" with initialFile "new.bak"
// gives "/data/backups/new.bak". With no folder the bare file name is returned; with no file, the
// folder alone.
QString StartPath(const FileDialogRequest &request)
{
    QString folder = request.initialFolder;
    if (!folder.isEmpty() && !QFileInfo(folder).isDir())
        folder = QFileInfo(folder).absolutePath();
    if (request.initialFile.isEmpty())
        return folder;
    return folder.isEmpty() ? request.initialFile : QDir(folder).filePath(request.initialFile);
}

} // namespace

// A presenter, when set, replaces the Qt box entirely. The box offers only OK, and its result is
// not used.
void frmMain::messageBox(const QString &text, const QString &title, MsgIcon icon)
{
    if (m_presenter) {
        m_presenter(MessageKind::Message, text, title, icon);
        return;
    }
    QMessageBox box(ToQt(icon), title, DisplayLines(text), QMessageBox::Ok, this);
    box.exec();
}

// Only Yes gives true; any other way the box ends counts as No.
bool frmMain::askYesNo(const QString &text, const QString &title, MsgIcon icon)
{
    if (m_presenter)
        return m_presenter(MessageKind::YesNo, text, title, icon);
    QMessageBox box(ToQt(icon), title, DisplayLines(text), QMessageBox::Yes | QMessageBox::No, this);
    return box.exec() == QMessageBox::Yes;
}

// Only OK gives true; any other way the box ends counts as Cancel.
bool frmMain::askOkCancel(const QString &text, const QString &title, MsgIcon icon)
{
    if (m_presenter)
        return m_presenter(MessageKind::OkCancel, text, title, icon);
    QMessageBox box(ToQt(icon), title, DisplayLines(text), QMessageBox::Ok | QMessageBox::Cancel, this);
    return box.exec() == QMessageBox::Ok;
}

// The queued answer is used once. std::exchange empties it, so the following call asks again. It
// takes priority over both the provider and the Qt dialog. Save dialogs never use it.
QString frmMain::openFileDialog(const FileDialogRequest &request)
{
    if (!m_nextFileAnswer.isEmpty())
        return std::exchange(m_nextFileAnswer, QString());
    if (m_fileDialogs)
        return m_fileDialogs(false, request);
    return RunFileDialog(this, false, request);
}

// Unlike opening, saving always asks, through the provider or the Qt dialog.
QString frmMain::saveFileDialog(const FileDialogRequest &request)
{
    if (m_fileDialogs)
        return m_fileDialogs(true, request);
    return RunFileDialog(this, true, request);
}

// Opening accepts only an existing file; saving allows a new name. Cancelling, or accepting with
// nothing selected, returns an empty string, which callers read as cancelled.
QString frmMain::RunFileDialog(QWidget *parent, bool save, const FileDialogRequest &request)
{
    QFileDialog dialog(parent, request.title, StartPath(request), request.filter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    FitFileDialogColumns(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

void frmMain::FitFileDialogColumns(QFileDialog &dialog)
{
    // Qt's own dialog (no desktop dialog in between) opens its detail list
    // with fixed column widths that cut long names and dates; each time a
    // folder has been read the columns are fitted to what it holds.
    auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    // When the dialog has no such view or model, it is left as it is.
    auto *model = dialog.findChild<QFileSystemModel *>();
    if (!view || !model)
        return;
    // Each column under the current root is sized to its widest entry. A view without a model is
    // skipped.
    const auto fit = [view] {
        if (!view->model())
            return;
        for (int column = 0; column < view->model()->columnCount(view->rootIndex()); ++column)
            view->resizeColumnToContents(column);
    };
    // The connection is made with the view as its context, so it ends when the view is destroyed.
    QObject::connect(model, &QFileSystemModel::directoryLoaded, view, [fit](const QString &) {
        // The view lays out its rows after the model says it is done.
        QTimer::singleShot(0, fit);
    });
    // This first fit runs once the dialog's own event loop starts. It covers the folder shown on
    // opening.
    QTimer::singleShot(0, view, fit);
}

// One popup is created and then reused for later loads. The flag must be set before the wait;
// unloadLoadingPopup clears it, and that ends the wait.
void frmMain::showLoadingPopup(const QString &kindName)
{
    if (!m_loading)
        m_loading = new frmLoadingData(this);
    m_loading->Form_Load(kindName);
    m_loading->setWindowModality(Qt::ApplicationModal);
    m_loadingOpen = true;
    m_loading->show();
    // Modal in effect: the caller returns only once the load has ended and
    // unloaded the popup; timers and link events keep running meanwhile.
    m_clock.waitWhile([this] { return m_loadingOpen; });
    // After the wait the popup is unloaded here as well. The QPointer check covers a popup
    // destroyed while waiting.
    m_loadingOpen = false;
    if (m_loading)
        m_loading->UnloadForm();
}

// Clearing the flag releases the caller waiting in showLoadingPopup. The popup is also unloaded at
// once.
void frmMain::unloadLoadingPopup()
{
    m_loadingOpen = false;
    if (m_loading)
        m_loading->UnloadForm();
}

// An unknown key makes the status bar throw. The setters after the failing one are then skipped
// and the error goes to ControlError. The panel tips are refitted either way.
void frmMain::setPanel(const QString &key, const QString &text, int foreColor, bool bold)
{
    try {
        ui->enhStatusBar1->setPanelText(key, text);
        ui->enhStatusBar1->setPanelForeColor(key, static_cast<uint32_t>(foreColor));
        ui->enhStatusBar1->setPanelBold(key, bold);
        // The bar measures a panel only when its rule is set; setting it
        // again fits the panel to the new text.
        for (const char *contents : MainConst::ContentsPanels)
            if (key == QLatin1String(contents))
                ui->enhStatusBar1->setPanelAutoSize(key, sbrContents);
    } catch (const StatusBarError &error) {
        ControlError(error);
    }
    FitPanelTips();
}

// An unknown key gives an empty string and raises no error.
QString frmMain::panelText(const QString &key) const
{
    try {
        return ui->enhStatusBar1->PanelText(key);
    } catch (const StatusBarError &) {
        return QString();
    }
}

// Bold text changes a panel's width, so contents panels are measured again, just as in setPanel.
void frmMain::setPanelBold(const QString &key, bool bold)
{
    try {
        ui->enhStatusBar1->setPanelBold(key, bold);
        for (const char *contents : MainConst::ContentsPanels)
            if (key == QLatin1String(contents))
                ui->enhStatusBar1->setPanelAutoSize(key, sbrContents);
    } catch (const StatusBarError &error) {
        ControlError(error);
    }
    FitPanelTips();
}

void frmMain::setPercent(int value)
{
    ui->Percent1->setValue(value);
}

// Raising keeps the bar above sibling widgets that would otherwise cover it.
void frmMain::setPercentVisible(bool visible)
{
    ui->Percent1->setVisible(visible);
    if (visible)
        ui->Percent1->raise();
}

// The text goes to UpdateWindow, which applies the 16000-character trimming.
void frmMain::appendDebug(const QString &text)
{
    UpdateWindow(text);
}

// Gives false when no control has that name or it is not a button.
bool frmMain::debugOption(const QString &checkBoxName) const
{
    const auto *box = qobject_cast<QAbstractButton *>(Control(checkBoxName));
    return box && box->isChecked();
}

// The form's own name returns the window itself. On a miss, the record tabs are built once and the
// search repeats. A name still not found logs a warning and returns null. The casts in the callers
// then fail, so a setter does nothing and a getter gives its empty value.
QObject *frmMain::Control(const QString &name) const
{
    if (name == objectName())
        return const_cast<frmMain *>(this);
    QObject *found = findChild<QObject *>(name);
    // The record tabs' controls exist once the tabs are built.
    if (!found && !m_editors->tabsBuilt() && m_editors->BuildTabs())
        found = findChild<QObject *>(name);
    if (!found)
        qWarning("frmMain: no control named %s", qPrintable(name));
    return found;
}

// QMenu and the other widget types are tested before the plain QWidget fallback. Any other widget
// gets the text as its window title. An unknown name changes nothing.
void frmMain::setCaption(const QString &control, const QString &caption)
{
    QObject *o = Control(control);
    const QString text = DisplayLines(caption);
    if (auto *a = qobject_cast<QAction *>(o))
        a->setText(text);
    else if (auto *m = qobject_cast<QMenu *>(o))
        m->setTitle(text);
    else if (auto *b = qobject_cast<QAbstractButton *>(o))
        b->setText(text);
    else if (auto *l = qobject_cast<QLabel *>(o))
        l->setText(text);
    else if (auto *g = qobject_cast<QGroupBox *>(o))
        g->setTitle(text);
    else if (auto *e = qobject_cast<QLineEdit *>(o))
        e->setText(text);
    else if (auto *w = qobject_cast<QWidget *>(o))
        w->setWindowTitle(text);
}

// Reads the same properties that setCaption writes. Line ends come back as '\r'; an unknown
// control gives an empty string.
QString frmMain::caption(const QString &control) const
{
    QObject *o = Control(control);
    QString text;
    if (auto *a = qobject_cast<QAction *>(o))
        text = a->text();
    else if (auto *m = qobject_cast<QMenu *>(o))
        text = m->title();
    else if (auto *b = qobject_cast<QAbstractButton *>(o))
        text = b->text();
    else if (auto *l = qobject_cast<QLabel *>(o))
        text = l->text();
    else if (auto *g = qobject_cast<QGroupBox *>(o))
        text = g->title();
    else if (auto *e = qobject_cast<QLineEdit *>(o))
        text = e->text();
    else if (auto *w = qobject_cast<QWidget *>(o))
        text = w->windowTitle();
    return FromDisplay(text);
}

// Each menu and a widget are switched through their own setting.
void frmMain::setEnabled(const QString &control, bool enabled)
{
    QObject *o = Control(control);
    if (auto *a = qobject_cast<QAction *>(o)) {
        a->setEnabled(enabled);
        a->setProperty(EnabledProperty, enabled);
    } else if (auto *m = qobject_cast<QMenu *>(o)) {
        m->menuAction()->setEnabled(enabled);
    } else if (auto *w = qobject_cast<QWidget *>(o)) {
        w->setEnabled(enabled);
    }
}

// An action's stored setting wins. Without one, a hidden action counts as enabled.
// isEnabledTo(parent) gives the widget's own setting, not whether a disabled parent greys it. An
// unknown control counts as disabled.
bool frmMain::isEnabled(const QString &control) const
{
    QObject *o = Control(control);
    if (auto *a = qobject_cast<QAction *>(o)) {
        const QVariant own = a->property(EnabledProperty);
        if (own.isValid())
            return own.toBool();
        return a->isVisible() ? a->isEnabled() : true;
    }
    if (auto *m = qobject_cast<QMenu *>(o))
        return m->menuAction()->isEnabled();
    if (auto *w = qobject_cast<QWidget *>(o))
        return w->parentWidget() ? w->isEnabledTo(w->parentWidget()) : w->isEnabled();
    return false;
}

// A menu is hidden through its menu action, which removes its entry from the menu that holds it.
void frmMain::setVisible(const QString &control, bool visible)
{
    QObject *o = Control(control);
    if (auto *a = qobject_cast<QAction *>(o))
        a->setVisible(visible);
    else if (auto *m = qobject_cast<QMenu *>(o))
        m->menuAction()->setVisible(visible);
    else if (auto *w = qobject_cast<QWidget *>(o))
        w->setVisible(visible);
}

// The colour is stored even when invalid, so backColor can report "system face". Both Button and
// Window are set so that buttons and plain widgets take the colour. Non-widgets such as actions
// are ignored.
void frmMain::setBackColor(const QString &control, const QColor &color)
{
    auto *w = qobject_cast<QWidget *>(Control(control));
    if (!w)
        return;
    w->setProperty(BackColorProperty, color);
    if (color.isValid()) {
        QPalette p = w->palette();
        p.setColor(QPalette::Button, color);
        p.setColor(QPalette::Window, color);
        w->setPalette(p);
    } else {
        // Back to the inherited palette: the system button face.
        w->setPalette(QPalette());
    }
}

// Returns the stored colour, not the palette. A control never given one yields an invalid colour.
QColor frmMain::backColor(const QString &control) const
{
    const QObject *o = Control(control);
    return o ? o->property(BackColorProperty).value<QColor>() : QColor();
}

// Gives false for an unknown control or one that is neither an action nor a button.
bool frmMain::isChecked(const QString &control) const
{
    QObject *o = Control(control);
    if (auto *a = qobject_cast<QAction *>(o))
        return a->isChecked();
    if (auto *b = qobject_cast<QAbstractButton *>(o))
        return b->isChecked();
    return false;
}

// Other control types are left unchanged.
void frmMain::setChecked(const QString &control, bool checked)
{
    QObject *o = Control(control);
    if (auto *a = qobject_cast<QAction *>(o))
        a->setChecked(checked);
    else if (auto *b = qobject_cast<QAbstractButton *>(o))
        b->setChecked(checked);
}
