// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The real main window with its six record tabs on a virtual clock, a
// memory image laid out record by record, and a host that answers the
// unsaved-changes questions as the test says and keeps what was asked.
// Loads the tabs start are recorded; a test may finish them at once.

#include "AppState.h"
#include "ControlLook.h"
#include "RecordEditors.h"
#include "RecordMap.h"
#include "Settings.h"
#include "VirtualClock.h"
#include "frmMain.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QTemporaryDir>
#include <QTest>
#include <initializer_list>
#include <memory>
#include <utility>

struct EditorFixture {
    struct Question {
        QString text;
        QString title;
        MsgIcon icon;
    };

    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    VirtualClock clock;
    AppState state;
    std::unique_ptr<frmMain> frm;
    QList<Question> questions;
    bool answerYes = true;
    QList<RecordKind> loads;
    int ends = 0;
    // Runs when a tab starts a load (after it is recorded).
    std::function<void(RecordKind)> onLoad;

    EditorFixture()
    {
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("Dorvik.conf")));
        frm = std::make_unique<frmMain>(clock, *settings, state);
        frm->setEndProgram([this] { ++ends; });
        frm->setMessagePresenter([this](frmMain::MessageKind kind, const QString &text, const QString &title, MsgIcon icon) {
            questions << Question{text, title, icon};
            return kind == frmMain::MessageKind::YesNo ? answerYes : true;
        });
        editors().InitEngineIcons();
        editors().context().LoadData = [this](RecordKind kind) {
            loads << kind;
            if (onLoad)
                onLoad(kind);
        };
        frm->show();
    }

    RecordEditors &editors() { return frm->Editors(); }

    template <typename T = QWidget>
    T *w(const QString &name) const
    {
        T *found = frm->findChild<T *>(name);
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }
    QLineEdit *edit(const QString &name) const { return w<QLineEdit>(name); }
    QComboBox *list(const QString &name) const { return w<QComboBox>(name); }
    QAbstractButton *button(const QString &name) const { return w<QAbstractButton>(name); }

    // A finished load of `kind`: its flag set, its tab prepared.
    void Loaded(RecordKind kind, bool ok = true)
    {
        state.setLoaded(kind, ok);
        editors().InitData(kind);
    }

    // The user picks an entry of a list.
    static void Choose(QComboBox *list, const QString &text)
    {
        const int i = list->findText(text);
        QVERIFY2(i >= 0, qPrintable(text));
        list->setCurrentIndex(i);
        emit list->activated(i);
    }
    // Replaces a box's text by typing over it.
    static void Retype(QLineEdit *box, const QString &text)
    {
        box->selectAll();
        QTest::keyClicks(box, text);
    }

    static QColor Background(const QWidget *w) { return w->palette().color(QPalette::Base); }
    static bool Plain(const QWidget *w) { return Background(w) == ControlLook::WindowColour(); }

    // ---- the memory image ----

    int Address(RecordKind kind, int n) const { return RecordMap::RecordAddress(kind, n); }
    void Put(int address, std::initializer_list<int> bytes)
    {
        for (int b : bytes)
            state.image[size_t(address++)] = uint8_t(b);
    }
    void PutText(int lengthAddress, const QByteArray &text)
    {
        state.image[size_t(lengthAddress)] = uint8_t(text.size());
        for (int i = 0; i < text.size(); ++i)
            state.image[size_t(lengthAddress + 1 + i)] = uint8_t(text[i]);
    }

    struct Engine {
        QByteArray name;
        QByteArray road;
        int loco = 0;
        int control = 2;
        int sound = 3;
        std::array<int, 4> keys{255, 255, 255, 255}; // 9, 11, 12, 14
    };
    // Engine-like head of an engine or train record.
    void PutEngine(RecordKind kind, int n, const Engine &e)
    {
        const int a = Address(kind, n);
        PutText(a + 30, e.name);
        PutText(a + 62, e.road);
        Put(a + 67, {e.loco, e.control, e.sound});
        const int keys[] = {9, 11, 12, 14};
        for (int i = 0; i < 4; ++i)
            state.image[size_t(a + 80 + keys[i])] = uint8_t(e.keys[size_t(i)]);
    }
    void PutEngine(int n, const Engine &e) { PutEngine(RecordKind::Engine, n, e); }

    // Chains records between the sentinels (engines: 100 and 101; trains:
    // head 100, the last member's next byte 101).
    void Link(RecordKind kind, std::initializer_list<int> members)
    {
        int previous = 100;
        for (int m : members) {
            state.image[size_t(Address(kind, previous) + 1)] = uint8_t(m);
            state.image[size_t(Address(kind, m))] = uint8_t(previous);
            previous = m;
        }
        state.image[size_t(Address(kind, previous) + 1)] = 101;
        state.image[size_t(Address(kind, 101))] = uint8_t(previous);
    }

    void PutUnits(int train, std::initializer_list<std::pair<int, int>> units) // (flags, engine) from slot 0
    {
        int slot = 0;
        for (const auto &[flags, engine] : units) {
            Put(Address(RecordKind::Train, train) + 110 + 2 * slot, {flags, engine});
            ++slot;
        }
    }
};
