// SPDX-License-Identifier: GPL-3.0-or-later
// The route editor's rules: opening on a button, the preview, Save on the
// row of buttons, and the row handed to the encoder in number order.

#include "ImageBuilder.h"
#include "RecordDecoder.h"
#include "RecordEncoder.h"
#include "RouteEditing.h"

#include <QTest>

using namespace RouteEditing;
using RouteComponents::ComponentButton;

namespace {

// A row as the tab shows a freshly read route with these (type, number)s.
Buttons RowOf(std::initializer_list<std::pair<int, int>> components)
{
    RecordDecoder::RouteInfo info;
    int i = 0;
    for (auto [type, number] : components) {
        info.components[size_t(i)] = {uint8_t(type), QString(), uint8_t(number), true};
        ++i;
    }
    return RouteComponents::Arrange(info);
}

QStringList Describe(const Buttons &row)
{
    QStringList out;
    for (const ComponentButton &b : row) {
        if (!b.visible)
            continue;
        out << QStringLiteral("%1/%2/%3").arg(b.picture).arg(b.tag).arg(b.caption);
    }
    return out;
}

} // namespace

class TestRouteEditing : public QObject {
    Q_OBJECT

private slots:
    void openAndPreview_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("option");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("picture");
        QTest::newRow("add button") << 255 << "" << 0 << 0 << "Switch ID:" << 1;
        QTest::newRow("through 12") << 0 << "12" << 1 << 12 << "Switch ID:" << 2;
        QTest::newRow("out right 3") << 2 << "3" << 3 << 3 << "Switch ID:" << 4;
        QTest::newRow("another route") << 3 << "40" << 4 << 40 << "Route ID:" << 5;
        QTest::newRow("unknown type") << 9 << "5" << 0 << 5 << "Switch ID:" << 1;
    }

    void openAndPreview()
    {
        QFETCH(int, tag);
        QFETCH(QString, caption);
        QFETCH(int, option);
        QFETCH(int, number);
        QFETCH(QString, label);
        QFETCH(int, picture);
        ComponentButton b;
        b.tag = tag;
        b.caption = caption;
        const EditorValues v = Open(b);
        QCOMPARE(v.option, option);
        QCOMPARE(v.number, number);
        QCOMPARE(IdLabel(v.option), label);
        const Preview p = UpdateButton(v.number, v.option);
        QCOMPARE(p.picture, picture);
        QCOMPARE(p.caption, option == 0 ? QString() : QString::number(number));
    }

    void numberBox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("digits") << "123" << 123;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("letters") << "ab" << 0;
        QTest::newRow("trailing letters") << "12a" << 12;
        QTest::newRow("minus") << "-5" << -5;
        QTest::newRow("minus alone") << "-" << 0;
    }

    void numberBox()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(NumberOf(text), value);
    }

    void saveOnTheRow()
    {
        // Three components entered 12, 3, 7 on an empty route.
        Buttons row = RowOf({});
        QCOMPARE(Describe(row), (QStringList{"6/255/"}));
        QCOMPARE(Save(row, 0, {1, 12}), SaveResult::Changed);
        QCOMPARE(Save(row, 1, {2, 3}), SaveResult::Changed);
        QCOMPARE(Save(row, 2, {4, 7}), SaveResult::Changed);
        QCOMPARE(Describe(row), (QStringList{"2/0/12", "3/1/3", "5/3/7", "6/255/"}));

        // "Not Used" on the add button changes nothing.
        const QStringList before = Describe(row);
        QCOMPARE(Save(row, 3, {0, 0}), SaveResult::Unchanged);
        QCOMPARE(Describe(row), before);

        // "Not Used" on a component leaves a visible gap.
        QCOMPARE(Save(row, 1, {0, 3}), SaveResult::Changed);
        QCOMPARE(Describe(row), (QStringList{"2/0/12", "1/255/", "5/3/7", "6/255/"}));
        QVERIFY(row[1].enabled);

        // The encoder stores the rest in number order and the gap is gone.
        auto image = ImageBuilder::Erased();
        RecordEncoder::RouteValues values;
        values.components = ComponentsOf(row);
        QVERIFY(RecordEncoder::EncodeRoute(*image, 5, values));
        const auto info = RecordDecoder::DecodeRoute(*image, 5);
        QCOMPARE(Describe(RouteComponents::Arrange(info)), (QStringList{"5/3/7", "2/0/12", "6/255/"}));
    }

    void sixteenComponentsHaveNoAddButton()
    {
        Buttons row = RowOf({});
        for (int i = 0; i < 16; ++i)
            QCOMPARE(Save(row, i, {1, i}), SaveResult::Changed);
        QCOMPARE(Describe(row).size(), 16);
        for (const ComponentButton &b : row)
            QVERIFY(!IsAddButton(b));
    }

    void negativeNumberRefused()
    {
        Buttons row = RowOf({{0, 4}});
        const QStringList before = Describe(row);
        QString error;
        QCOMPARE(Save(row, 1, {1, -3}, &error), SaveResult::Refused);
        QVERIFY(error.contains(QStringLiteral("negative")));
        QCOMPARE(Describe(row), before);
        // "Not Used" carries no number, so a minus in the box does not matter.
        QCOMPARE(Save(row, 0, {0, -3}), SaveResult::Changed);
    }
};

QTEST_GUILESS_MAIN(TestRouteEditing)
#include "tst_routeediting.moc"
