#!/usr/bin/python3
"""The workbench over a whole project (quillkit serve SRC/ TR/) in headless
Chromium: the list of tables with their figures, at 1000 and 1366 pixels (no
overflow, nothing clipped that must show; screenshots written for a look);
a table opened, edited and saved, and its figures changed in the list; a table
of the source alone made in TR/ by its first save; a search across all tables
whose hit opens its table at the entry; Quit asks for the edits of another
table; Ctrl+C with edits in two tables names each one's journal.

Every wait is for the state the next step needs, bounded only by WAIT.

Usage: browser_project_test.py --quillkit PATH [--screenshots DIR]
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stf_tables import read_stf, write_stf  # noqa: E402
from browser_test import WAIT, Steps, browser, check, edit, failures, painted, wait  # noqa: E402

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support import expected_conditions  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

LONG = "quest/chapter-01/the_longest_table_name_of_the_whole_game_for_the_layout.stf"


def make_project(root):
    """SRC/ and TR/: a.stf half translated, ui/menu.stf translated, LONG in
    both, quest/new.stf in SRC alone, extra.stf in TR alone."""
    src, tr = os.path.join(root, "SRC"), os.path.join(root, "TR")
    a_src = [(i + 1, b"line%02d" % i, "Quest line number %d" % i) for i in range(20)]
    a_tr = [(i, n, "クエストの行 %d" % i if i <= 10 else "") for i, n, _ in a_src]  # 10 of 20
    tables = {
        "a.stf": (a_src, a_tr),
        "ui/menu.stf": ([(1, b"start", "Start game"), (2, b"quit", "Quit")],
                        [(1, b"start", "ゲーム開始"), (2, b"quit", "終了")]),
        LONG: ([(1, b"far", "A far away land")], [(1, b"far", "")]),
        "quest/new.stf": ([(5, b"intro", "The quest begins"), (6, b"outro", "The quest ends")], None),
        "extra.stf": (None, [(1, b"left", "残り")]),
    }
    for name, (source, translation) in tables.items():
        for side, entries in ((src, source), (tr, translation)):
            if entries is None:
                continue
            path = os.path.join(side, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            write_stf(path, entries)
    return src, tr, tables


def start_server(quillkit, *paths):
    process = subprocess.Popen([quillkit, "serve", *paths, "--no-open"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    while True:
        line = process.stdout.readline()
        if not line:
            break
        found = re.search(r"http://127\.0\.0\.1:\d+/\?token=[0-9a-f]+", line)
        if found:
            return process, found.group(0)
    process.kill()
    raise SystemExit("quillkit serve printed no address: " + process.stderr.read())


def row_text(driver, name, cell):
    return driver.execute_script(
        "const r = [...document.querySelectorAll('.ptable')].find((r) => r.dataset.table === arguments[0]);"
        "return r ? r.querySelector(arguments[1]).textContent : null;", name, cell)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillkit", required=True)
    parser.add_argument("--screenshots")
    args = parser.parse_args()
    work = tempfile.TemporaryDirectory(prefix="quillkit-project-")
    src, tr, tables = make_project(work.name)
    server, address = start_server(args.quillkit, src + "/", tr + "/")
    driver = browser()
    steps = Steps()

    def project_view():
        driver.get(address)
        if not wait(driver, "window.projectShown !== undefined && document.querySelectorAll('.ptable').length === 5",
                    "the project view lists every table"):
            return
        names = [e.get_attribute("data-table") for e in driver.find_elements(By.CSS_SELECTOR, ".ptable")]
        check(names == sorted(tables), "in order of name: %s" % names)
        check(row_text(driver, "a.stf", ".entries") == "10 / 0 / 10", "a.stf's entries by state")
        check(row_text(driver, "a.stf", ".words") == "40 / 0 / 40", "and its words")
        check("訳なし" in row_text(driver, "quest/new.stf", ".pname") and
              row_text(driver, "quest/new.stf", ".entries") == "0 / 0 / 2", "a table of the source alone: new, untranslated")
        check("原文なし" in row_text(driver, "extra.stf", ".pname"), "a table of the translation alone says so")
        # Kept current, the list keeps the keyboard where it is.
        link = driver.find_element(By.LINK_TEXT, "ui/menu.stf")
        driver.execute_script("arguments[0].focus()", link)
        seen = driver.execute_script("return window.projectRefreshes || 0")
        if wait(driver, "(window.projectRefreshes || 0) > %d" % seen, "the list refreshed"):
            check(driver.execute_script("return document.activeElement === arguments[0]", link),
                  "the focused link keeps its focus")

    def layout(width):
        def body():
            driver.set_window_size(width, 800)
            painted(driver)
            inner = driver.execute_script("return window.innerWidth")
            check(driver.execute_script("return document.documentElement.scrollWidth") <= inner,
                  "%d px: no horizontal overflow" % width)
            # Every cell of every row inside the window, and the names whole (wrapped, not cut).
            outside = driver.execute_script(
                "const w = window.innerWidth, out = [];"
                "for (const c of document.querySelectorAll('.ptable > div, .phead > div')) {"
                "  const r = c.getBoundingClientRect();"
                "  if (r.left < 0 || r.right > w || c.scrollWidth > c.clientWidth + 1) out.push(c.textContent); }"
                "return out;")
            check(outside == [], "%d px: every cell in the window and whole: %s" % (width, outside))
            long_name = driver.execute_script(
                "const a = [...document.querySelectorAll('.ptable a')].find((a) => a.textContent === arguments[0]);"
                "const r = a.getBoundingClientRect(); return [r.width, r.height];", LONG)
            if width < 1200:
                check(long_name[1] > 20, "%d px: the long name wraps onto more lines (%s)" % (width, long_name))
            # The columns of the heading stand over the rows' columns.
            offsets = driver.execute_script(
                "const at = (s) => [...document.querySelectorAll(s + ' > div')].map((c) => Math.round(c.getBoundingClientRect().left));"
                "return [at('.phead'), at('.ptable')];")
            check(offsets[0] == offsets[1][:5], "%d px: the heading over its columns %s" % (width, offsets))
            for button in ("save-all", "project-quit", "project-search-go"):
                r = driver.find_element(By.ID, button).rect
                check(r["width"] >= 40 and 20 <= r["height"] <= 48 and r["x"] + r["width"] <= inner,
                      "%d px: %s visible and of a sensible size (%s)" % (width, button, r))
            bars = driver.execute_script(
                "return [...document.querySelectorAll('.pbar')].map((b) => b.getBoundingClientRect().width);")
            check(all(b >= 100 for b in bars), "%d px: the progress bars keep their width %s" % (width, bars))
            if args.screenshots:
                path = os.path.join(args.screenshots, "project-%d.png" % width)
                driver.save_screenshot(path)
                check(os.path.getsize(path) > 10000, "screenshot written to " + path)
        return body

    def open_edit_save():
        # The table opens from its link; an edit saved shows in the list's figures.
        driver.find_element(By.LINK_TEXT, "a.stf").click()
        if not wait(driver, "window.workbench && workbench.loaded()", "a.stf opens in the editor"):
            return
        check(driver.find_element(By.ID, "to-project").is_displayed(), "with the way back to the project")
        edit(driver, 15, ["第十五の行"])
        wait(driver, "workbench.settled() && workbench.changedCount() === 1", "an edit")
        driver.find_element(By.TAG_NAME, "body").click()
        ActionChains(driver).key_down(Keys.CONTROL).send_keys("s").key_up(Keys.CONTROL).perform()
        if not wait(driver, "workbench.changedCount() === 0", "saved"):
            return
        check(read_stf(os.path.join(tr, "a.stf"))[15][2] == "第十五の行", "into TR/a.stf")
        driver.find_element(By.ID, "to-project").click()
        wait(driver, "window.projectShown !== undefined && document.querySelectorAll('.ptable').length === 5",
             "back to the project")
        check(row_text(driver, "a.stf", ".entries") == "11 / 0 / 9", "the list counts the edit")

    def pane_and_suggestions():
        # A table opened from the list has the editing pane and the suggestions of one served alone.
        driver.find_element(By.LINK_TEXT, "a.stf").click()
        if not wait(driver, "window.workbench && workbench.loaded()", "a.stf opens again"):
            return
        try:
            ActionChains(driver).key_down(Keys.ALT).send_keys("n").key_up(Keys.ALT).perform()
            if not wait(driver, "workbench.openPos() === 10 && document.activeElement.tagName === 'TEXTAREA'",
                        "Alt+N opens the first untranslated entry"):
                return
            wait(driver, "workbench.detailShown() && document.getElementById('pane').offsetHeight > 100 && "
                 "document.getElementById('pane-title').textContent.includes('line10')", "the pane shows it")
            if not wait(driver, "workbench.suggestionsFor() === 10 && workbench.suggestionCount() > 0",
                        "suggestions from the table's own translations"):
                return
            ActionChains(driver).key_down(Keys.ALT).send_keys("1").key_up(Keys.ALT).perform()
            wait(driver, "workbench.text(10).startsWith('クエストの行') && workbench.settled()", "Alt+1 takes suggestion 1")
            ActionChains(driver).key_down(Keys.CONTROL).send_keys("z").key_up(Keys.CONTROL).perform()
            wait(driver, "workbench.text(10) === '' && workbench.settled() && workbench.changedCount() === 0",
                 "and Ctrl+Z undoes it")
        finally:
            driver.find_element(By.ID, "to-project").click()
            wait(driver, "window.projectShown !== undefined && document.querySelectorAll('.ptable').length === 5",
                 "back to the project")

    def new_table():
        # A table of the source alone: its first save makes it, with its folder, in TR/.
        driver.find_element(By.LINK_TEXT, "quest/new.stf").click()
        if not wait(driver, "window.workbench && workbench.loaded()", "quest/new.stf opens"):
            return
        edit(driver, 0, ["クエストが始まる"])
        wait(driver, "workbench.settled() && workbench.changedCount() === 1", "an edit")
        driver.find_element(By.TAG_NAME, "body").click()
        ActionChains(driver).key_down(Keys.CONTROL).send_keys("s").key_up(Keys.CONTROL).perform()
        wait(driver, "workbench.changedCount() === 0", "saved")
        made = os.path.join(tr, "quest", "new.stf")
        check(os.path.exists(made) and read_stf(made) == [(5, b"intro", "クエストが始まる"), (6, b"outro", "The quest ends")],
              "TR/quest/new.stf made, the other entry filled with its source")
        check("new\t6\toutro" in open(made + ".review", encoding="utf-8").read(), "and marked new beside it")

    def search():
        driver.find_element(By.ID, "to-project").click()
        if not wait(driver, "window.projectShown !== undefined", "the project again"):
            return
        check("訳なし" not in row_text(driver, "quest/new.stf", ".pname"), "quest/new.stf, saved, is new no longer")
        box = driver.find_element(By.ID, "project-search")
        box.send_keys("QUEST LINE NUMBER 7", Keys.ENTER)
        if not wait(driver, "document.querySelectorAll('#search-results a.hit').length === 1", "one hit, without regard to case"):
            return
        box.clear()
        box.send_keys("クエスト", Keys.ENTER)
        wait(driver, "document.querySelectorAll('#search-results a.hit').length === 11 && "
             "document.querySelector('#search-results .summary').textContent.includes('11 件')",
             "translations of two tables: 10 in a.stf, 1 in quest/new.stf")
        hits = driver.execute_script(
            "return [...document.querySelectorAll('#search-results a.hit .where')].map((w) => w.textContent);")
        check(hits[-1].startswith("quest/new.stf") and "intro" in hits[-1], "each hit names its table and entry: %s" % hits[-1])
        driver.find_elements(By.CSS_SELECTOR, "#search-results a.hit")[-1].send_keys(Keys.ENTER)  # by keyboard
        if not wait(driver, "window.workbench && workbench.loaded() && document.activeElement.tagName === 'TEXTAREA'",
                    "the hit opens its table with the entry in the editor"):
            return
        check(driver.execute_script("return document.activeElement.closest('.row').dataset.pos") == "0" and
              driver.execute_script("return document.activeElement.value") == "クエストが始まる",
              "the entry of the hit")
        driver.find_element(By.TAG_NAME, "body").click()

    def quit_asks_for_other_tables():
        # An edit left unsaved in quest/new.stf, another in ui/menu.stf: Quit there names the other.
        edit(driver, 1, ["クエストが終わる"])
        wait(driver, "workbench.settled() && workbench.changedCount() === 1", "an unsaved edit in quest/new.stf")
        driver.find_element(By.ID, "to-project").click()
        wait(driver, "window.projectShown !== undefined", "the project")
        check(row_text(driver, "quest/new.stf", ".num:last-child") == "1 件", "the list shows the unsaved edit")
        driver.find_element(By.LINK_TEXT, "ui/menu.stf").click()
        if not wait(driver, "window.workbench && workbench.loaded()", "ui/menu.stf opens"):
            return
        edit(driver, 0, ["はじめる"])
        wait(driver, "workbench.settled() && workbench.changedCount() === 1", "an unsaved edit in ui/menu.stf")
        driver.find_element(By.ID, "quit").click()
        WebDriverWait(driver, WAIT, poll_frequency=0.05).until(expected_conditions.alert_is_present())
        question = driver.switch_to.alert.text
        driver.switch_to.alert.dismiss()
        check("1 件" in question and "quest/new.stf (1 件)" in question, "Quit asks, naming the other table: " + question)
        check(server.poll() is None, "and, refused, leaves the server running")

    def interrupted():
        server.send_signal(signal.SIGINT)
        try:
            server.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            check(False, "Ctrl+C ends the server")
            return
        said = server.stderr.read()
        for name in ("quest/new.stf", "ui/menu.stf"):
            journal = os.path.join(tr, name) + ".journal"
            check(journal in said and os.path.exists(journal), "Ctrl+C names %s's journal: %s" % (name, said.strip()))
        check(read_stf(os.path.join(tr, "ui", "menu.stf"))[0][2] == "ゲーム開始", "and saves nothing")

    try:
        steps.run("project view", project_view)
        steps.run("layout at 1000", layout(1000), needs=["project view"])
        steps.run("layout at 1366", layout(1366), needs=["project view"])
        steps.run("open, edit, save", open_edit_save, needs=["project view"])
        steps.run("pane and suggestions", pane_and_suggestions, needs=["open, edit, save"])
        steps.run("new table", new_table, needs=["open, edit, save"])
        steps.run("search", search, needs=["new table"])
        steps.run("quit asks", quit_asks_for_other_tables, needs=["search"])
        steps.run("Ctrl+C", interrupted, needs=["quit asks"])
    finally:
        driver.quit()
        if server.poll() is None:
            server.kill()
    print("browser project test: %d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
