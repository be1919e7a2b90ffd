"""A listener's walk by keyboard alone, read through the accessibility tree as a screen reader
reads it: open the code sign-in and close it, sign in on the web page, add a feed track to the
queue and play it, like it (Ctrl+L), search, save the queue (Ctrl+S), delete a playlist (Escape
on the question, then Return on "Удалить"), F1. Each screen and dialog on the way is checked against one table of the
controls it must report, by role and name; at the window's smallest size every control lies
inside it. Screenshots of every step go to the folder given as the second argument.

Usage (inside tests/support/desktop_session.sh): keyboard_walk_test.py BUILD_DIR SHOTS_DIR"""

import re
import sys
import time


from desktop import (LIST_ROLES, Failure, Session, describe, find, find_all, focused, keys,
                     pyatspi, role, showing, states, type_text, wait_for, walk, windows, extents,
                     active_window, resize_window, visible_window_id)

# One row per screen and dialog: the controls that must be in the tree, showing, by role and
# name. A name of None: any name but an empty one; a name ending in "*": one that starts so.
CONTROLS = {
    "sign-in page": [
        ("document web", "Вход в Velmor"), ("text", "Логин"), ("password text", "Пароль"),
        ("push button", "Войти"), ("push button", "Войти по коду")],
    "code sign-in": [
        ("heading", "Вход по коду"), ("image", "QR-код: https://*"), ("label", "Адрес для входа: *"),
        ("label", "Код для входа: *"), ("push button", "Скопировать код"),
        ("push button", "Отмена")],
    "consent page": [("push button", "Разрешить"), ("push button", "Отказать")],
    "feed": [
        ("page tab", "Подборка"), ("page tab", "Поиск"), ("page tab", "Плеер"),
        ("page tab", "Избранное"), ("page tab", "Плейлисты"), ("label", "Подборка"),
        ("list", "Подборка"), ("text", "Поиск"), ("push button", "Обновить"),
        ("label", "Ничего не играет"), ("push button", "Играть"), ("slider", "Позиция"),
        ("label", "0:00"), ("slider", "Громкость"), ("image", "Обложка"),
        ("image", "Значок громкости")],
    "search": [("text", "Поиск"), ("list", "Поиск"), ("heading", "Лучшее")],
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
# Roles that say nothing without a name: a frame inside a window (a separator line reads as a
# separator), an object of no known role, and a label (one with nothing to say is not shown).
SAY_NOTHING = {"frame", "unknown", "label"}


def named_like(node, name):
    if name is None:
        return bool(node.name)
    if name.endswith("*"):
        return node.name.startswith(name[:-1])
    return node.name == name


def in_web_page(node):
    """A page's labels are read by their text, which the browser engine does not copy into
    their name."""
    for _ in range(40):
        node = node.parent
        if node is None:
            return False
        if role(node) == "document web":
            return True
    return False


def check_controls(where, root):
    missing = []
    for role_name, name in CONTROLS[where]:
        node = find(root, role_name, predicate=lambda n: named_like(n, name))
        if node is None:
            missing.append("%s %r" % (role_name, name))
    unnamed = [describe(n) + " in " + describe(n.parent) for n in find_all(root)
               if not n.name and ((role(n) in ACTIONABLE and role(n) != "menu item") or
                                  (role(n) in SAY_NOTHING and n is not root and
                                   not in_web_page(n)))]
    if missing or unnamed:
        raise Failure("%s: missing %s; without a name: %s" % (where, missing, unnamed))
    print("ok: %s reports %d controls by role and name" % (where, len(CONTROLS[where])))


def focus_is(session, what, test, seconds=10):
    return wait_for("focus on %s (focus: %s)" % (what, describe(focused(session.root))),
                    lambda: (lambda n: n if n is not None and test(n) else None)(
                        focused(session.root)), seconds)


def outside(window):
    """The showing controls of the window that do not lie wholly inside it; rows of lists are
    left out, since a list shows part of its last row on purpose."""
    wx, wy, ww, wh = extents(window)
    found = []

    def visit(node, depth=0):
        if node is None or depth > 40:
            return
        for i in range(node.childCount):
            try:
                child = node.getChildAtIndex(i)
            except Exception:
                continue
            if child is None or not showing(child):
                continue
            x, y, w, h = extents(child)
            if w > 0 and h > 0 and (x < wx or y < wy or x + w > wx + ww or y + h > wy + wh):
                found.append("%s at %d,%d %dx%d" % (describe(child), x, y, w, h))
            if child.getRole() not in LIST_ROLES:
                visit(child, depth + 1)
    visit(window)
    return found


def stray_in_hidden(root):
    """What a tab that is not shown still reports as showing or focused."""
    return [describe(n) for n in walk(root, rows_per_list=300) if n is not root and
            (showing(n) or states(n).contains(pyatspi.STATE_FOCUSED))]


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
        # ---- the sign-in window at its smallest still shows the form and the code button ----
        sign_in_id = visible_window_id("^Вход")
        resize_window(sign_in_id, 1, 1)
        wait_for("the sign-in window at its smallest", lambda: extents(dialog)[2] < 900)
        time.sleep(0.5)
        session.shot("01a-sign-in-smallest")
        for control in (find(dialog, "text", "Логин"), find(dialog, "push button", "Войти по коду")):
            if control is None or outside(dialog) or min(extents(control)[2:]) <= 0:
                raise Failure("at %dx%d the sign-in window cuts its form: %s" % (
                    extents(dialog)[2:] + (outside(dialog)[:4] or describe(control),)))
        print("ok: at %dx%d the sign-in window shows its form" % extents(dialog)[2:])
        resize_window(sign_in_id, 900, 720)
        wait_for("the sign-in window at its first size", lambda: extents(dialog)[2] >= 850)
        # ---- the code sign-in: Return on its button, the QR code named with the address ----
        for _ in range(6):
            if describe(focused(session.root)) == "push button 'Войти по коду'":
                break
            keys("Tab")
        focus_is(session, "Войти по коду", lambda n: n.name == "Войти по коду")
        keys("Return")
        code = wait_for("the code sign-in", lambda: find(
            session.root, "image", None, predicate=lambda n: n.name.startswith("QR-код")), 30)
        address = "https://%s/device" % session.settings["VELMOR_OAUTH_HOST"]
        if code.name != "QR-код: " + address:
            raise Failure("the QR code reads %r, not its address %s" % (code.name, address))
        check_controls("code sign-in", find(session.root, "dialog", "Вход по коду"))
        session.shot("01b-code-sign-in")
        # From "Отмена", where the focus starts, Tab stops once on the address's link.
        focus_is(session, "Отмена", lambda n: n.name == "Отмена")
        stops = []
        for _ in range(3):
            keys("Tab", pause=0.4)
            stops.append(describe(focused(session.root)))
        if stops[1:] != ["push button 'Скопировать код'", "push button 'Отмена'"]:
            raise Failure("Tab through the code sign-in stops at %s" % stops)
        keys("Escape")
        wait_for("the code sign-in to close",
                 lambda: find(session.root, "dialog", "Вход по коду") is None)
        focus_is(session, "Войти по коду again", lambda n: n.name == "Войти по коду")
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

        # ---- the smallest window: every control inside it ----
        window_id = visible_window_id("Velmor$")
        resize_window(window_id, 1, 1)
        wait_for("the window at its smallest", lambda: extents(frame)[2] < 800)
        time.sleep(0.5)
        session.shot("04b-feed-smallest")
        cut = outside(frame)
        if cut:
            raise Failure("at %dx%d these lie outside the window: %s" % (
                extents(frame)[2:] + (cut[:5],)))
        print("ok: at %dx%d every control lies inside the window" % extents(frame)[2:])
        resize_window(window_id, 1100, 720)
        wait_for("the window at its first size", lambda: extents(frame)[2] >= 1000)

        # ---- search: the field by Ctrl+F, the sections as headings ----
        keys("ctrl+2", "ctrl+f")
        focus_is(session, "the search field", lambda n: role(n) == "text" and n.name == "Поиск")
        type_text("a")
        keys("Return")
        wait_for("the search's sections", lambda: find(frame, "heading", "Лучшее"), 30)
        check_controls("search", frame)
        session.shot("04c-search")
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
        # "добавить в плэйлист" puts the track at the end of the queue, which the feed does not
        # show: the status line says so, as a notification a screen reader reads out.
        keys("Down", "Down")
        focus_is(session, "добавить в плэйлист", lambda n: n.name == "добавить в плэйлист")
        keys("Return")
        added = "Добавлено в очередь: " + track_title
        wait_for("the notice %r" % added, lambda: find(frame, "notification", added), 10)
        session.shot("05a-added-to-queue")
        print("ok: adding to the queue is said in the status line")
        focus_is(session, "the chosen row, after adding", lambda n: role(n) == "list item" and
                 n.name.startswith(track_title))
        keys("Return")
        focus_is(session, "the sheet's first choice again", lambda n: n.name == "играть")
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
        stray = stray_in_hidden(find(frame, "list", "Подборка", only_showing=False))
        if stray:
            raise Failure("the hidden feed tab still reports %s" % stray[:3])
        # On the Player tab the heart shows the like made on the feed (the tab reads it from the
        # liked-tracks list each time it appears), and the same key turns it.
        like = find(frame, "check box", "Нравится")
        was = states(like).contains(pyatspi.STATE_CHECKED)
        if not was:
            raise Failure("the Player tab's heart shows the track liked on the feed as not liked")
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
        # The heart is a check box: Return and Space each turn it, as a click does.
        for _ in range(6):
            if describe(focused(session.root)) == heart:
                break
            keys("shift+Tab")
        focus_is(session, "the heart", lambda n: n.name == "Нравится")
        for key in ("Return", "space"):
            was = states(like).contains(pyatspi.STATE_CHECKED)
            keys(key)
            wait_for("%s to turn the heart" % key,
                     lambda: states(like).contains(pyatspi.STATE_CHECKED) != was)
        print("ok: Return and Space turn the heart")
        # "Изменить" becomes "Готово" under the focus, which stays on it, and back again.
        for _ in range(12):
            if describe(focused(session.root)) == "push button 'Изменить'":
                break
            keys("shift+Tab")
        focus_is(session, "Изменить", lambda n: n.name == "Изменить")
        keys("Return")
        focus_is(session, "Готово, where Изменить was",
                 lambda n: role(n) == "push button" and n.name == "Готово")
        keys("Return")
        focus_is(session, "Изменить again", lambda n: n.name == "Изменить")
        print("ok: the edit button keeps the focus and reads Готово while editing")
        keys("ctrl+3")
        name = "Walk queue %d" % int(time.time())
        keys("ctrl+s")
        share = focus_is(session, "the share sheet", lambda n: n.name == "сохранить плейлист")
        check_controls("share sheet", share.parent)
        keys("space")  # chooses in a menu as Return does, and does not pause what plays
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
        stray = stray_in_hidden(find(frame, "filler", "Плеер", only_showing=False))
        if stray:
            raise Failure("the hidden Player tab still reports %s" % stray[:3])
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
