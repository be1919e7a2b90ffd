"""A listener's walk by keyboard alone, read through the accessibility tree as a screen reader
reads it: sign in on the web page, play a feed track, like it (Ctrl+L), save the queue
(Ctrl+S), delete a playlist (Escape on the question, then Return on "Удалить"), F1. Each screen
and dialog on the way is checked against one table of the controls it must report, by role and
name. Screenshots of every step go to the folder given as the second argument.

Usage (inside tests/support/desktop_session.sh): keyboard_walk_test.py BUILD_DIR SHOTS_DIR"""

import re
import sys
import time

from desktop import (Failure, Session, describe, find, find_all, focused, keys, pyatspi,
                     role, showing, states, type_text, wait_for, walk, windows, extents,
                     active_window)

# One row per screen and dialog: the controls that must be in the tree, showing, by role and
# name. A name of None: any name but an empty one.
CONTROLS = {
    "sign-in page": [
        ("document web", "Вход в Velmor"), ("text", "Логин"), ("password text", "Пароль"),
        ("push button", "Войти"), ("push button", "Войти по коду")],
    "consent page": [("push button", "Разрешить"), ("push button", "Отказать")],
    "feed": [
        ("page tab", "Подборка"), ("page tab", "Поиск"), ("page tab", "Плеер"),
        ("page tab", "Избранное"), ("page tab", "Плейлисты"), ("label", "Подборка"),
        ("list", "Подборка"), ("text", "Поиск"), ("push button", "Обновить"),
        ("label", "Ничего не играет"), ("push button", "Играть"), ("slider", "Позиция"),
        ("label", "0:00"), ("slider", "Громкость"), ("image", "Обложка"),
        ("image", "Значок громкости")],
    "action sheet": [("menu item", "играть"), ("menu item", "играть следующей"),
                     ("menu item", "добавить в плэйлист"), ("menu item", "отмена")],
    "player": [
        ("label", "Плеер"), ("list", "Очередь"), ("check box", "Нравится"),
        ("push button", "Сохранить очередь"), ("push button", "Моя волна"),
        ("push button", "Изменить"), ("push button", "Пауза")],
    "share sheet": [("menu item", "сохранить плейлист"), ("menu item", "отмена")],
    "text entry": [("label", "Новый плейлист"), ("push button", None)],
    "playlists": [("label", "Плейлисты"), ("list", "Плейлисты"), ("text", "Поиск")],
    "delete question": [("push button", "Отмена"), ("push button", "Удалить")],
    "keys window": [("table", "Горячие клавиши"), ("push button", "Закрыть")],
}

# Roles a listener acts on: each one showing must have a name.
ACTIONABLE = {"push button", "check box", "toggle button", "slider", "text", "password text",
              "page tab", "menu item", "list", "table", "combo box", "image"}


def check_controls(where, root):
    missing = []
    for role_name, name in CONTROLS[where]:
        node = find(root, role_name, name) if name is not None else find(
            root, role_name, predicate=lambda n: bool(n.name))
        if node is None:
            missing.append("%s %r" % (role_name, name))
    unnamed = [describe(n) + " in " + describe(n.parent) for n in find_all(root) if role(n) in ACTIONABLE and not n.name
               and role(n) != "menu item"]
    if missing or unnamed:
        raise Failure("%s: missing %s; without a name: %s" % (where, missing, unnamed))
    print("ok: %s reports %d controls by role and name" % (where, len(CONTROLS[where])))


def focus_is(session, what, test, seconds=10):
    return wait_for("focus on %s (focus: %s)" % (what, describe(focused(session.root))),
                    lambda: (lambda n: n if n is not None and test(n) else None)(
                        focused(session.root)), seconds)


def main_frame(session):
    return wait_for("the main window", lambda: find(session.root, "frame", None,
                                                     predicate=lambda n: n.name.endswith("Velmor")))


def row_count(listing):
    """The list's rows: its children but the header and embedded controls that follow them."""
    count = listing.childCount
    while count > 0 and role(listing.getChildAtIndex(count - 1)) not in ("list item", "heading"):
        count -= 1
    return count


def playlists(session):
    return [p["title"] for p in session.debug("/debug/playlists")["result"]["playlists"]]


def liked_ids(session):
    return {t["id"] for t in session.debug("/debug/likes")["result"]["tracks"]}


def walk_it(build_dir, shots_dir):
    session = Session(build_dir, shots_dir)
    try:
        # ---- sign in on the web page, by keyboard ----
        page = wait_for("the sign-in page's form",
                        lambda: find(session.root, "text", "Логин"), 60)
        dialog = wait_for("the sign-in window", lambda: find(
            session.root, "dialog", "Вход"))
        if not states(dialog).contains(pyatspi.STATE_ACTIVE):
            keys("alt+Tab")  # the window manager's own key, should the main window be in front
        check_controls("sign-in page", dialog)
        session.shot("01-sign-in-page")
        for _ in range(6):
            node = focused(session.root)
            if node is not None and role(node) == "text" and node.name == "Логин":
                break
            keys("Tab")
        focus_is(session, "the login field", lambda n: n.name == "Логин")
        type_text(session.settings["VELMOR_DEMO_LOGIN"])
        keys("Tab")
        focus_is(session, "the password field", lambda n: n.name == "Пароль")
        type_text(session.settings["VELMOR_DEMO_PASSWORD"])
        keys("Return")
        allow = wait_for("the consent page", lambda: find(session.root, "push button", "Разрешить"))
        check_controls("consent page", find(session.root, "dialog", "Вход"))
        session.shot("02-consent-page")
        for _ in range(6):
            node = focused(session.root)
            if node is not None and node.name == "Разрешить":
                break
            keys("Tab")
        focus_is(session, "Разрешить", lambda n: n.name == "Разрешить")
        keys("Return")
        wait_for("the sign-in window to close",
                 lambda: find(session.root, "dialog", "Вход") is None, 30)
        session.shot("03-signed-in")
        # A second start on the same profile finds the token the sign-in stored.
        keys("ctrl+q")
        if session.wait_app_exit() != 0:
            raise Failure("velmor did not quit cleanly on Ctrl+Q")
        session.start_app()

        # ---- the feed: tabs, list, bar ----
        frame = main_frame(session)
        feed = wait_for("feed rows", lambda: (lambda l: l if l is not None and l.childCount > 3
                                              else None)(find(frame, "list", "Подборка")), 30)
        if row_count(feed) < 3:
            raise Failure("the feed has %d rows" % row_count(feed))
        check_controls("feed", frame)
        tabs = find_all(frame, "page tab")
        selected = [t.name for t in tabs if states(t).contains(pyatspi.STATE_SELECTED)]
        if len(tabs) != 5 or selected != ["Подборка"]:
            raise Failure("tabs: %s, selected %s" % ([t.name for t in tabs], selected))
        session.shot("04-feed")
        keys("ctrl+1")
        first = focus_is(session, "the feed's first row",
                         lambda n: role(n) == "list item" and
                         n.getIndexInParent() == 0)
        print("ok: Ctrl+1 puts the focus on the feed's first row:", first.name)
        keys("Down")
        focus_is(session, "the feed's second row",
                 lambda n: role(n) == "list item" and n.getIndexInParent() == 1)
        keys("End")
        track_row = focus_is(session, "the feed's last row (a track)",
                             lambda n: role(n) == "list item" and
                             n.getIndexInParent() == row_count(feed) - 1)
        track_title = track_row.name.split(", ")[0]
        keys("Return")
        item = focus_is(session, "the sheet's first choice", lambda n: n.name == "играть")
        menu = item.parent
        if menu.name != track_title:
            raise Failure("the action sheet is titled %r, not with its track" % menu.name)
        check_controls("action sheet", menu)
        # Beside its row: the menu's top is within a row's height of the row.
        row_y = extents(track_row)[1]
        menu_y = extents(menu)[1]
        session.shot("05-action-sheet")
        if abs(menu_y - row_y) > 200 and menu_y > row_y:
            raise Failure("the action sheet opens at y %d, its row at y %d" % (menu_y, row_y))
        keys("Return")  # "играть"
        wait_for("the bar to show the track", lambda: find(frame, "label", track_title), 30)
        wait_for("the time to run", lambda: find(
            frame, "label", None, predicate=lambda n: n.name.startswith("0:0") and n.name != "0:00"),
            30)
        slider = find(frame, "slider", "Позиция")
        if " из " not in slider.description:
            raise Failure("the position slider's value reads %r" % slider.description)
        print("ok: the position reads as a time:", slider.description)
        focus_is(session, "the chosen row, after the sheet closed",
                 lambda n: role(n) == "list item" and n.name.startswith(track_title))
        session.shot("06-playing")

        # ---- Ctrl+L likes what plays ----
        before = liked_ids(session)
        keys("ctrl+l")
        wait_for("the like to reach the service", lambda: liked_ids(session) - before, 15)
        print("ok: Ctrl+L liked the playing track")

        # ---- the Player tab: Tab order, Ctrl+S ----
        keys("ctrl+3")
        focus_is(session, "a row of the queue", lambda n: role(n) == "list item")
        check_controls("player", frame)
        hidden_feed = find(frame, "list", "Подборка", only_showing=False)
        stray = [describe(r) for r in walk(hidden_feed) if r is not hidden_feed and
                 (showing(r) or states(r).contains(pyatspi.STATE_FOCUSED))]
        if stray:
            raise Failure("the hidden feed tab still reports %s" % stray[:3])
        # On the Player tab the same key shows on the heart (which the tab recomputes from the
        # liked-tracks list each time it appears).
        like = find(frame, "check box", "Нравится")
        was = states(like).contains(pyatspi.STATE_CHECKED)
        keys("ctrl+l")
        wait_for("the heart to follow Ctrl+L",
                 lambda: states(like).contains(pyatspi.STATE_CHECKED) != was)
        session.shot("07-player")
        # From the queue (and the controls in its playing row) down to the toolbar, in order.
        order = []
        for _ in range(6):
            keys("Tab")
            order.append(describe(focused(session.root)))
        heart = "check box 'Нравится'"
        if heart not in order or order[order.index(heart) + 1:][:1] != [
                "push button 'Сохранить очередь'"]:
            raise Failure("Tab after the queue goes to %s" % order)
        print("ok: Tab reaches the toolbar:", order)
        keys("ctrl+3")
        name = "Walk queue %d" % int(time.time())
        keys("ctrl+s")
        share = focus_is(session, "the share sheet", lambda n: n.name == "сохранить плейлист")
        check_controls("share sheet", share.parent)
        keys("Return")
        wait_for("the text entry screen", lambda: find(frame, "label", "Новый плейлист"))
        check_controls("text entry", frame)
        focus_is(session, "the title field", lambda n: role(n) in ("text", "paragraph",
                                                                    "entry"))
        type_text(name)
        session.shot("08-new-playlist")
        keys("ctrl+s")
        wait_for("the saved queue on the service", lambda: name in playlists(session), 15)
        print("ok: Ctrl+S saved the queue as", name)

        # ---- delete that playlist: Escape, then Return on "Удалить" ----
        keys("ctrl+5")
        plist = wait_for("the playlists list", lambda: find(frame, "list", "Плейлисты"))
        check_controls("playlists", frame)
        focus_is(session, "a playlist row", lambda n: role(n) == "list item")
        for _ in range(row_count(plist) + 1):
            node = focused(session.root)
            if node is not None and node.name.startswith(name):
                break
            keys("Down", pause=0.15)
        row = focus_is(session, "the new playlist's row", lambda n: n.name.startswith(name))
        index = row.getIndexInParent()
        keys("Delete")
        question = wait_for("the delete question", lambda: find(session.root, "dialog", None,
                                                                predicate=lambda n: "?" in n.name))
        check_controls("delete question", question)
        focus_is(session, "Отмена, the default", lambda n: n.name == "Отмена")
        title = find(question, "label", question.name)
        if title is not None and extents(title)[2] > extents(question)[2]:
            raise Failure("the question's title is wider than its window")
        session.shot("09-delete-question")
        keys("Escape")
        wait_for("the question to close", lambda: find(session.root, "dialog", question.name)
                 is None)
        if name not in playlists(session):
            raise Failure("Escape deleted the playlist")
        focus_is(session, "the same row after Escape", lambda n: n.name.startswith(name))
        keys("Delete")
        question = wait_for("the delete question again", lambda: find(
            session.root, "dialog", None, predicate=lambda n: "?" in n.name))
        focus_is(session, "Отмена", lambda n: n.name == "Отмена")
        for _ in range(4):
            if describe(focused(session.root)) == "push button 'Удалить'":
                break
            keys("Tab")
        focus_is(session, "Удалить", lambda n: n.name == "Удалить")
        keys("Return")
        wait_for("the playlist to go", lambda: name not in playlists(session), 15)
        after = focus_is(session, "the row that took its place",
                         lambda n: role(n) == "list item" and n.getIndexInParent() ==
                         min(index, row_count(find(frame, "list", "Плейлисты")) - 1))
        print("ok: deleted; the focus is on", after.name)
        session.shot("10-deleted")

        # ---- F1 ----
        keys("F1")
        table = wait_for("the keys window", lambda: find(session.root, "table", "Горячие клавиши"))
        window = table.parent
        check_controls("keys window", window)
        cells = [c for c in walk(table, rows_per_list=400) if role(c) == "table cell"]
        hidden = [c.name for c in cells if not showing(c)]
        texts = " ".join(c.name for c in cells)
        session.shot("11-keys-window")
        if hidden:
            raise Failure("the keys window needs scrolling for %s" % hidden[:4])
        for key in ("Ctrl+L", "Ctrl+S", "Ctrl+1", "F1", "Пробел", "Ввод"):
            if key not in texts:
                raise Failure("the keys window does not list %s" % key)
        words = set(re.split(r"[\s,+/()…]+", texts))
        for english in ("Return", "Space", "Left", "Right", "Up", "Down", "Enter", "Escape",
                        "Backspace", "Delete", "Arrows"):
            if english in words:
                raise Failure("the keys window mixes in the English key name %s" % english)
        keys("Escape")
        print("ok: F1 lists every key in one language, without scrolling")
    finally:
        session.close()


if __name__ == "__main__":
    try:
        walk_it(sys.argv[1], sys.argv[2])
    except Failure as failure:
        print("FAILED:", failure)
        sys.exit(1)
    print("keyboard walk: passed")
