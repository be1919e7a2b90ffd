// Texts from the service that look like markup or run for pages: playlists named with HTML and
// a 10,000-character title with line breaks, made on the stand-in service and loaded by the real
// screens. Every label shows them as the characters they are, on one line.
#include "ScreenTestSupport.h"

#include "model/Item.h"
#include "playback/PlayerController.h"
#include "screens/browse/PlaylistsViewController.h"
#include "screens/browse/TrackListViewController.h"
#include "screens/player/NowPlayingBar.h"
#include "screens/player/PlayerViewController.h"
#include "ui/AlertView.h"
#include "ui/TableView.h"

#include "cVelmorMusic.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLabel>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace velmor;
using namespace velmor::test;

namespace {

QString hugeTitle() {
    QString title;
    for (int line = 0; title.size() < 10000; ++line)
        title += QStringLiteral("Строка %1 <b>жирно</b>\n").arg(line);
    return title;
}

const QString kImage = QStringLiteral("<img src=\"file:///etc/hostname\">Картинка");
const QString kLink = QStringLiteral("<a href=\"https://elsewhere.example/\">Другой плейлист</a>");

// What a reader sees of a tool tip: Qt renders one that looks like markup as rich text.
QString shownToolTip(const QString &toolTip) {
    // A tip that Qt would not take for rich text is shown character by character, so it is
    // returned as it is. Otherwise the document below strips the tags as the tool tip would,
    // leaving what the reader sees.
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

// Every label of every window: one showing a hostile text must show it as plain text, on one
// line.
void expectEveryLabelPlain(const char *where) {
    SCOPED_TRACE(where);
    int seen = 0;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        for (QLabel *label : window->findChildren<QLabel *>()) {
            const QString text = label->text();
            // One marker for each of the three texts. The huge title is known by its start,
            // because a label may hold a shortened form of it.
            if (!text.contains(QStringLiteral("<img")) &&
                !text.contains(QStringLiteral("<a href")) &&
                !text.contains(QStringLiteral("Строка 0")))
                continue;
            ++seen;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << text.left(80).toStdString();
            EXPECT_FALSE(text.contains(u'\n')) << text.left(80).toStdString();
            EXPECT_LE(text.size(), 200);
        }
    }
    // Without this count the check would pass when no label held one of the texts.
    EXPECT_GT(seen, 0) << "no label showed the texts at all";
}

class HostileTexts : public ::testing::Test {
  public:
    // The playlists are made once for the suite, since the service is shared by its tests; SetUp
    // then starts a new app for each test and waits until the three rows are loaded.
    static void SetUpTestSuite() {
        useSharedService();
        const std::string token = sharedService().signIn();
        for (const QString &title : {kImage, kLink, hugeTitle()}) {
            const QByteArray utf8 = title.toUtf8();
            // The returned record belongs to the caller. It just proves here that the playlist was
            // made, and is freed at once.
            playlist_t *made = c_velmor_music_create_playlist(token.c_str(), sharedService().uid(),
                                                              utf8.constData(), nullptr, nullptr);
            ASSERT_NE(made, nullptr);
            c_velmor_music_playlist_free(made);
        }
    }
    void SetUp() override {
        UserDefaults::standard().setToken(QString::fromStdString(sharedService().signIn()));
        UserDefaults::standard().setInteger(sharedService().uid(), QStringLiteral("uid"));
        forgetLastRun();
        app = std::make_unique<AppDelegate>();
        app->applicationDidFinishLaunching();
        app->window()->rootViewController()->setSelectedIndex(4);
        playlists =
            qobject_cast<PlaylistsViewController *>(tabAt(*app, 4)->viewControllers().front());
        ASSERT_NE(playlists, nullptr);
        // The tests turn the result of rowOf into an index, where -1 would be out of range, so
        // they must not start before each title has its row.
        ASSERT_TRUE(waitFor(
            [&] { return rowOf(kLink) >= 0 && rowOf(kImage) >= 0 && rowOf(hugeTitle()) >= 0; },
            15000));
    }
    void TearDown() override {
        // The delete confirmation test leaves its alert open; it is dismissed while the app behind
        // it still exists.
        for (AlertView *alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0);
        app->applicationWillTerminate();
        app.reset();
        settle(50);
    }
    // Compares with the item's full title, not the shortened text of the row, and gives the first
    // match or -1.
    int rowOf(const QString &title) const {
        const auto &rows = *playlists->data();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i]->title() == title)
                return static_cast<int>(i);
        return -1;
    }
    QAbstractItemModel *rows() const { return playlists->tableView()->model(); }

    std::unique_ptr<AppDelegate> app;
    PlaylistsViewController *playlists = nullptr;
};

} // namespace

TEST_F(HostileTexts, RowsShowTheTextsAsTheyAreOnOneLine) {
    for (const QString &title : {kImage, kLink, hugeTitle()}) {
        SCOPED_TRACE(title.left(40).toStdString());
        const int row = rowOf(title);
        ASSERT_GE(row, 0);
        const QModelIndex index = rows()->index(row, 0);
        const QString shown = rows()->data(index, Qt::DisplayRole).toString();
        EXPECT_FALSE(shown.contains(u'\n'));
        EXPECT_LE(shown.size(), 200);
        // The last character is left out because a shortened text can end in a mark that is not
        // part of the title. At most ten characters of the rest are compared.
        EXPECT_TRUE(title.startsWith(shown.left(shown.size() - 1).left(10)));
        const QString tip = shownToolTip(rows()->data(index, Qt::ToolTipRole).toString());
        EXPECT_TRUE(tip.startsWith(shown.chopped(1))) << tip.left(80).toStdString();
    }
    const QString image = rows()->data(rows()->index(rowOf(kImage), 0), Qt::DisplayRole).toString();
    EXPECT_EQ(image, kImage); // the characters, not a picture
    EXPECT_EQ(
        shownToolTip(rows()->data(rows()->index(rowOf(kLink), 0), Qt::ToolTipRole).toString()),
        kLink);
}

TEST_F(HostileTexts, TheDeleteConfirmationNamesThePlaylistAsItIsCalled) {
    // The row is deleted through the table's editing call, which must ask first: the alert is
    // expected as soon as the call returns.
    playlists->commitEditingStyle(TableView::EditingStyleDelete, IndexPath{0, rowOf(kLink)});
    ASSERT_FALSE(AlertView::visibleAlerts().isEmpty());
    QDialog *dialog = AlertView::visibleAlerts().back()->dialog();
    bool named = false;
    for (QLabel *label : dialog->findChildren<QLabel *>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        // One label with exactly this text is enough, while each label of the dialog must be plain
        // text.
        named |= label->text() == kLink;
    }
    EXPECT_TRUE(named);
    expectEveryLabelPlain("delete confirmation");
}

TEST_F(HostileTexts, TrackListTitlePlayerScreenAndWindowTitleStayPlainAndOnOneLine) {
    const std::shared_ptr<Item> huge =
        playlists->data()->at(static_cast<size_t>(rowOf(hugeTitle())));
    // Pushed without animation, so the stack is expected to hold two screens right away.
    tabAt(*app, 4)->pushViewController(new TrackListViewController(huge, *app), false);
    ASSERT_EQ(tabAt(*app, 4)->viewControllers().size(), 2u);
    settle(200);
    expectEveryLabelPlain("track list's navigation bar");

    auto item = Item::create();
    item->setItemId(QStringLiteral("hostile-1"));
    item->setTitle(kImage);
    item->setSubtitle(hugeTitle());
    // The player screen is made outside the tabs and told of the track directly, so its labels can
    // be checked without playing anything.
    auto player = std::make_unique<PlayerViewController>(*app);
    player->view()->resize(800, 600);
    player->playerControllerStartPlayTrack(item);
    for (QLabel *label : {player->label(), player->subLabel()}) {
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_FALSE(label->text().contains(u'\n'));
        EXPECT_LE(label->text().size(), 200);
    }
    // text() is what the label shows and may be shortened, so the whole title is checked through
    // fullText().
    EXPECT_EQ(player->label()->fullText(), kImage);

    const QString windowTitle = MainWindow::titleFor(hugeTitle(), kLink, true);
    EXPECT_FALSE(windowTitle.contains(u'\n'));
    // The bound is wider than the 200 of a label, as the window title also ends with the
    // application's name.
    EXPECT_LE(windowTitle.size(), 220);
    EXPECT_TRUE(windowTitle.endsWith(QStringLiteral(" · Velmor")));
}
