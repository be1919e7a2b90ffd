// At the smallest size each window allows, nothing is cut: every label's text fits its width or
// ends in "…" (a wrapping label has the height its lines need), every button is as wide as its
// text, and every control lies inside its window. Checked on every tab of the main window, a
// track list named with a long title, the text entry, the player with a long track, the delete
// question, the keys window and the code sign-in screen.
#include "ScreenTestSupport.h"

#include "app/ShortcutsDialog.h"
#include "model/Item.h"
#include "playback/PlayerController.h"
#include "screens/actions/TextEditViewController.h"
#include "screens/browse/PlaylistsViewController.h"
#include "screens/browse/TrackListViewController.h"
#include "screens/signin/DeviceSignInViewController.h"
#include "ui/AlertView.h"
#include "ui/ElidingLabel.h"

#include "cVelmorMusic.h"
#include "cVelmorSettings.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace velmor;
using namespace velmor::test;

namespace {

// Serves as playlist title, track title, subtitle, entered text and question, so the checks meet
// the same overlong string in each place. The playlist is also found again by comparing with it.
const QString kLongTitle =
    QStringLiteral("Очень длинное название плейлиста, которое никак не помещается в узкое окно");

// Names a widget in a failure message by its class and its accessible name, or its object name
// when that is empty, cut to 60 characters.
QString describe(const QWidget *widget) {
    QString name = widget->accessibleName();
    if (name.isEmpty())
        name = widget->objectName();
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromUtf8(widget->metaObject()->className()), name.left(60));
}

// Rows of a list scroll out of sight on purpose; the list itself is checked, not what it holds.
bool insideAScrollingArea(const QWidget *widget, const QWidget *window) {
    // Climbs from the parent towards the window and looks for an ancestor that is the viewport of
    // a scroll area. The area and its scroll bars do not lie under the viewport, so they are still
    // checked unless an outer area holds them.
    for (const QWidget *up = widget->parentWidget(); up && up != window; up = up->parentWidget())
        if (auto *area = qobject_cast<const QAbstractScrollArea *>(up->parentWidget()))
            if (area->viewport() == up)
                return true;
    return false;
}

// Returns the text as the reader sees it. Measuring rich text as it is stored would count the tags
// into its width.
QString shownText(const QLabel *label) {
    // AutoText leaves the choice to QLabel, which asks mightBeRichText, so the same question is
    // asked here.
    if (label->textFormat() == Qt::PlainText ||
        (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text())))
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// The label's text and why it does not fit, or nothing when it does.
QString cutText(const QLabel *label) {
    // An ellipsis satisfies the last check of this function, so a needless one has to be caught
    // first. With a full text of 120 px in a label of 150 px, a shortened text is reported.
    if (auto *eliding = qobject_cast<const ElidingLabel *>(label))
        if (eliding->text() != eliding->fullText() &&
            label->fontMetrics().horizontalAdvance(eliding->fullText()) <=
                label->contentsRect().width())
            return QStringLiteral("cut with \"…\" though the whole text fits");
    const QString text = shownText(label);
    if (text.isEmpty() || label->hasSelectedText())
        return {};
    // The margin takes room on both sides, the indent on one. An indent of -1 means Qt chooses it
    // and is counted as 0: contents of 200 px with a margin of 4 leave 192.
    const int width =
        label->contentsRect().width() - 2 * label->margin() - std::max(0, label->indent());
    if (label->wordWrap()) {
        // A wrapping label can always break its lines, so its height decides: if its width calls
        // for 48 px and it has 32, its last line is cut.
        if (label->heightForWidth(label->width()) > label->height())
            return QStringLiteral("needs %1 px of height, has %2")
                .arg(label->heightForWidth(label->width()))
                .arg(label->height());
        return {};
    }
    // Lines stand below each other, so the widest one decides and not their sum.
    int needed = 0;
    for (const QString &line : text.split(u'\n'))
        needed = std::max(needed, label->fontMetrics().horizontalAdvance(line));
    if (needed <= width || text.contains(QChar(0x2026)))
        return {};
    return QStringLiteral("needs %1 px, has %2").arg(needed).arg(width);
}

// Everything cut in the window as it is now laid out, one line each.
QStringList cutParts(QWidget *window) {
    QStringList cut;
    // Styles and layouts are applied lazily. Both are brought up to date here, or the geometry
    // read below could be an old one.
    window->ensurePolished();
    if (window->layout())
        window->layout()->activate();
    const QRect inside = window->rect();
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // Child windows have their own frame and are checked separately. isVisibleTo skips what is
        // hidden within this window, such as a page not selected, without asking whether the
        // window itself is on screen.
        if (widget->isWindow() || !widget->isVisibleTo(window) ||
            insideAScrollingArea(widget, window))
            continue;
        // The position is mapped to the window's coordinates, since pos() counts from the parent.
        // In a window 320 px wide, a control 40 px wide at x = 300 is reported.
        const QRect place(widget->mapTo(window, QPoint(0, 0)), widget->size());
        if (!inside.contains(place))
            cut << describe(widget) + QStringLiteral(" lies outside the window");
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            if (const QString why = cutText(label); !why.isEmpty())
                cut << describe(widget) + QStringLiteral(" \"") + shownText(label).left(60) +
                           QStringLiteral("\" is cut: ") + why;
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            // A button without text, with an icon only, has nothing to cut and is left out.
            if (!button->text().isEmpty() && button->width() < button->minimumSizeHint().width())
                cut << describe(widget) + QStringLiteral(" is %1 px wide, its text needs %2")
                                              .arg(button->width())
                                              .arg(button->minimumSizeHint().width());
        } else if (auto *field = qobject_cast<QLineEdit *>(widget)) {
            // A line edit scrolls its text, so long contents are no fault; only its own width is
            // compared with the least it asks for.
            if (field->width() < field->minimumSizeHint().width())
                cut << describe(widget) + QStringLiteral(" is narrower than a field can be");
        }
    }
    return cut;
}

// The window at the smallest size it takes.
void shrink(QWidget *window) {
    window->show();
    // Qt does not let a window go below its minimum size, so asking for 1x1 ends at the smallest
    // size its layout and limits allow. The pause lets the resize and the new layout take effect.
    window->resize(1, 1);
    settle(50);
}

class SmallestSize : public ::testing::Test {
  public:
    // Runs once for the suite, so the tests share one playlist with the long title.
    static void SetUpTestSuite() {
        useSharedService();
        const std::string token = sharedService().signIn();
        const QByteArray title = kLongTitle.toUtf8();
        playlist_t *made = c_velmor_music_create_playlist(token.c_str(), sharedService().uid(),
                                                          title.constData(), nullptr, nullptr);
        // A fatal assertion returns at once, so the free below is reached only with a playlist. It
        // releases the local structure; the playlist on the service stays for the tests.
        ASSERT_NE(made, nullptr);
        c_velmor_music_playlist_free(made);
    }
    void SetUp() override {
        // Token and user id are stored before the application is built, so it starts signed in.
        UserDefaults::standard().setToken(QString::fromStdString(sharedService().signIn()));
        UserDefaults::standard().setInteger(sharedService().uid(), QStringLiteral("uid"));
        forgetLastRun();
        app = std::make_unique<AppDelegate>();
        app->applicationDidFinishLaunching();
        window = app->window();
        shrink(window);
    }
    void TearDown() override {
        // A test that stopped at a failed assertion can leave its question open; it is closed
        // while the application still exists.
        for (AlertView *alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0);
        app->applicationWillTerminate();
        app.reset();
        settle(50);
    }
    // Does not stop the test on a cut part, so the remaining windows are still checked. The name
    // also goes into the screenshot's name and should be usable there.
    void expectNothingCut(QWidget *shown, const QString &where) {
        const QStringList cut = cutParts(shown);
        EXPECT_TRUE(cut.isEmpty())
            << where.toStdString() << " at " << shown->width() << "x" << shown->height() << ":\n  "
            << cut.join(QStringLiteral("\n  ")).toStdString();
        saveScreenshot(shown, QStringLiteral("smallest-") + where);
    }

    std::unique_ptr<AppDelegate> app;
    // Belongs to app and is not valid after TearDown has reset it.
    MainWindow *window = nullptr;
};

} // namespace

TEST_F(SmallestSize, EveryTabShowsItsTextsWholeOrCutWithAnEllipsis) {
    // In the order of the tab indexes, which the other tests use as bare numbers: 2 is the player,
    // 4 the playlists.
    const char *names[] = {"feed", "search", "player", "favorites", "playlists"};
    for (int tab = 0; tab < 5; ++tab) {
        window->rootViewController()->setSelectedIndex(tab);
        settle(tab == 0 ? 1500 : 400); // the lists load from the service
        expectNothingCut(window, QString::fromUtf8(names[tab]));
    }
}

TEST_F(SmallestSize, ALongPlaylistTitleIsCutInTheNavigationBar) {
    window->rootViewController()->setSelectedIndex(4);
    auto *playlists =
        qobject_cast<PlaylistsViewController *>(tabAt(*app, 4)->viewControllers().front());
    ASSERT_NE(playlists, nullptr);
    std::shared_ptr<Item> named;
    ASSERT_TRUE(waitFor(
        [&] {
            // The playlists arrive from the service after the tab opens, so the list is searched
            // again on each check.
            for (const std::shared_ptr<Item> &item : *playlists->data())
                if (item->title() == kLongTitle)
                    named = item;
            return named != nullptr;
        },
        15000));
    tabAt(*app, 4)->pushViewController(new TrackListViewController(named, *app), false);
    settle(300);
    expectNothingCut(window, QStringLiteral("track-list"));

    // Here the title is short and the long text goes into the field, so it is the entry's own
    // layout that is tested.
    auto *entry = new TextEditViewController;
    entry->setTitle(QStringLiteral("Новый плейлист"));
    entry->setText(kLongTitle);
    tabAt(*app, 4)->pushViewController(entry, false);
    settle(100);
    expectNothingCut(window, QStringLiteral("text-entry"));
}

TEST_F(SmallestSize, TheBarAndThePlayerTabCutALongTrackWithAnEllipsis) {
    // The item is made by hand and its address need not answer: only the labels are checked, not
    // the sound. Title and subtitle are both too long, so each must be shortened.
    auto item = Item::create();
    item->setItemId(QStringLiteral("10001"));
    item->setTitle(kLongTitle);
    item->setSubtitle(kLongTitle);
    item->setDownloadURL(Url::fromString(QStringLiteral("https://media.example/10001.mp3")));
    item->setHasDownloadURL(true);
    app->player()->addToTopAndPlay(item, {});
    window->rootViewController()->setSelectedIndex(2);
    settle(500);
    expectNothingCut(window, QStringLiteral("player-long-track"));
}

// The question's title runs wider than the widest dialog it makes.
TEST_F(SmallestSize, DialogsAtTheirOwnSmallestSize) {
    AlertView *question = new AlertView(
        kLongTitle + QStringLiteral(", ") + kLongTitle + QStringLiteral("?"), kLongTitle, {},
        QStringLiteral("Отмена"), {QStringLiteral("Удалить")}, window);
    question->show();
    shrink(question->dialog());
    expectNothingCut(question->dialog(), QStringLiteral("delete-question"));
    // Closed here so that the question is not still open over the main window while the next two
    // windows are measured.
    question->dismissWithClickedButtonIndex(0);

    // A local object with a parent: it is destroyed at the end of the test, before the window, so
    // the parent does not delete it a second time.
    ShortcutsDialog keys(window);
    shrink(&keys);
    expectNothingCut(&keys, QStringLiteral("keys-window"));

    // A bare controller presents the code screen, so the test needs neither the feed nor the
    // sign-in page.
    ViewController host;
    host.view()->resize(900, 700);
    host.view()->show();
    // With the client's secret the screen shows the code, its address and the QR code.
    c_velmor_set_setting(C_VELMOR_CLIENT_SECRET,
                         sharedService().setting("VELMOR_CLIENT_SECRET").c_str());
    auto *code = new DeviceSignInViewController(*app);
    host.presentViewController(code, false);
    // Until this state is reached the code is not there yet, and the check would pass on a window
    // without its longest contents.
    ASSERT_TRUE(
        waitFor([&] { return code->state() == DeviceSignInViewController::State::Waiting; }));
    // The screen is shown in a window of its own, so that window is shrunk and the host keeps its
    // size.
    QWidget *codeWindow = code->view()->window();
    shrink(codeWindow);
    expectNothingCut(codeWindow, QStringLiteral("code-sign-in"));
    // The host is a local object, so the screen is taken down before the host goes out of scope.
    host.dismissViewControllerAnimated(false);
}
